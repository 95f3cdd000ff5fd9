#pragma once

// While one lives (on any thread), information boxes are shown at once, also inside work that
// holds its boxes back until it is done (TWorkInteraction): a pause the engine waits on, such
// as the one for manual cable switching, must not be skipped.
class TImmediateBoxes {
public:
    TImmediateBoxes();
    ~TImmediateBoxes();
    TImmediateBoxes(const TImmediateBoxes&) = delete;
    TImmediateBoxes& operator=(const TImmediateBoxes&) = delete;
    static bool Active();
};
