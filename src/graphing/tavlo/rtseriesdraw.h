#pragma once

// The line of a point series whose symbols lie many to a pixel column along ascending X is
// drawn through the first, lowest, highest and last point of each column (on by default);
// off, through every kept point (for comparing pictures and speed).
void RtSetLineThroughColumnExtremes(bool on);

// The parts of such a line that lie wholly under opaque symbol pixels are not stroked (on by
// default); off, the whole line is stroked.
void RtSetSkipLineUnderSymbols(bool on);
