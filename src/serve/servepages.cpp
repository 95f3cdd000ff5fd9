/*
 * Builds the fixed HTML pages, the stylesheet and the browser script of the built-in web view,
 * each returned as a byte array. Every page starts with the same head, which links
 * /static/tavlo.css and /static/tavlo.js, so those links only work where those paths return
 * StyleSheet and Script. The body's data-page attribute tells the script which page it is on. The
 * start and measurement pages hold empty sections that the script fills by polling the JSON API
 * every 2 seconds. The login page is a plain form that the script leaves alone.
 */
#include "tavlo/servepages.h"

namespace {

// Returns the shared document start up to the closing head tag, and callers append the body and
// the closing html tag. The title is inserted as raw bytes with no escaping, and every caller here
// passes a fixed literal.
QByteArray Head(const char* title) {
    return QByteArray(R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)") + title + R"(</title>
<link rel="stylesheet" href="/static/tavlo.css">
<script src="/static/tavlo.js" defer></script>
</head>)";
}

} // namespace

// Ships only empty placeholders. The script fills #session with setup and run facts and
// #measurements with one card per measurement from /api/v1/measurements, and it unhides #error
// when a request fails. aria-live lets screen readers announce each refresh.
QByteArray StartPage() {
    return Head("Tavlo measurements") + R"(
<body data-page="start">
<header><h1>Tavlo measurements</h1><p id="session" class="muted">Loading...</p></header>
<main>
<section id="measurements" aria-live="polite"></section>
<p id="error" class="error" hidden></p>
</main>
<footer class="muted">Read-only view, refreshed every 2 s. JSON: <a href="/api/v1/measurements">/api/v1/measurements</a>, metrics: <a href="/metrics">/metrics</a></footer>
</body></html>
)";
}

// The id reaches the script through data-id, and the script appends it to /api/v1/measurements/ to
// fetch this one measurement. #graphs gets one figure per graph, #nodes gets a table rebuilt on
// each refresh, and #log gets the run log tail.
QByteArray MeasurementPage(const QString& id) {
    return Head("Tavlo measurement") + R"(
<body data-page="measurement" data-id=")" + id.toLatin1() + R"(">
<header><a href="/">&larr; All measurements</a><h1 id="caption">Measurement</h1>
<p id="state" class="muted">Loading...</p></header>
<main>
<section id="graphs"></section>
<h2>Latest points</h2>
<section id="nodes"></section>
<h2>Run log</h2>
<pre id="log"></pre>
<p id="error" class="error" hidden></p>
</main>
</body></html>
)";
}

// The form posts the token field to /login. When failed is true, a fixed error line is added
// before main closes. Otherwise the empty byte array adds nothing. The script returns at once on
// this page, so nothing is polled before login.
QByteArray LoginPage(bool failed) {
    return Head("Tavlo: log in") + R"(
<body data-page="login">
<header><h1>Tavlo</h1></header>
<main>
<form method="post" action="/login">
<label for="token">Access token</label>
<input id="token" name="token" type="password" autocomplete="current-password" required>
<button type="submit">Log in</button>
</form>
)" + (failed ? QByteArray("<p class=\"error\">The token is not right.</p>\n") : QByteArray()) +
           "</main>\n</body></html>\n";
}

// State colours are variables in :root, and the classes running, paused, failing and overdue match
// those the script puts on badges, cards and table rows. Below 600 px wide the table turns into
// stacked blocks with the header hidden, so each cell shows its column name through the data-label
// attribute the script sets on every td.
QByteArray StyleSheet() {
    return R"(:root { --bg: #fff; --fg: #1b1b1b; --muted: #666; --line: #ddd; --ok: #1d7a35; --warn: #b54708; --bad: #b42318; }
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.4 system-ui, sans-serif; color: var(--fg); background: var(--bg); }
header, main, footer { padding: 0.5rem 1rem; max-width: 1200px; margin: 0 auto; }
h1 { font-size: 1.4rem; margin: 0.3rem 0; }
h2 { font-size: 1.1rem; margin: 1rem 0 0.4rem; }
a { color: #1a5fb4; }
.muted { color: var(--muted); font-size: 0.9rem; }
.error { color: var(--bad); }
.card { border: 1px solid var(--line); border-radius: 6px; padding: 0.6rem 0.8rem; margin: 0.5rem 0; }
.card.overdue { border-color: var(--warn); background: #fff4e5; }
.card h3 { margin: 0 0 0.3rem; font-size: 1.1rem; }
.state { display: inline-block; padding: 0 0.4rem; border-radius: 4px; color: #fff; background: var(--muted); font-size: 0.85rem; }
.state.running { background: var(--ok); }
.state.paused { background: #555; }
.state.failing { background: var(--bad); }
.state.overdue, .overdue .age { background: var(--warn); color: #fff; padding: 0 0.3rem; border-radius: 4px; }
.facts { display: flex; flex-wrap: wrap; gap: 0.2rem 1rem; font-size: 0.9rem; }
table { border-collapse: collapse; width: 100%; font-size: 0.9rem; }
th, td { text-align: left; padding: 0.25rem 0.4rem; border-bottom: 1px solid var(--line); }
tr.overdue td { background: #fff4e5; }
tr.failing td { color: var(--bad); }
.graph { margin: 0.5rem 0; }
.graph img { width: 100%; height: auto; border: 1px solid var(--line); background: #fff; }
pre { white-space: pre-wrap; word-break: break-word; font-size: 0.8rem; background: #f6f6f6; padding: 0.5rem; max-height: 24rem; overflow: auto; }
form { display: flex; flex-direction: column; gap: 0.5rem; max-width: 22rem; }
input, button { font-size: 1rem; padding: 0.4rem; }
@media (max-width: 600px) {
  body { font-size: 15px; }
  header, main, footer { padding: 0.4rem 0.5rem; }
  table, thead, tbody, tr, th, td { display: block; }
  thead { display: none; }
  tr { border: 1px solid var(--line); border-radius: 6px; margin: 0.4rem 0; }
  td { border: none; padding: 0.1rem 0.5rem; }
  td::before { content: attr(data-label) ": "; color: var(--muted); }
}
)";
}

// The raw string uses the custom JS delimiter so that no )" sequence inside the script can end the
// literal early.
QByteArray Script() {
    // refresh fetches the JSON for the page kind, renders it, clears or shows the error line, and
    // schedules itself again 2000 ms later even after a failure, so one failed request does not
    // stop updates. A 401 sends the browser to /login. The start view is rebuilt each time. On the
    // measurement view, graph figures are kept, and an img src is replaced only when the graph's
    // version is above 0 and differs from the last one shown. age(90) gives '90 s ago', age(600)
    // gives '10 min ago' and age(7200) gives '2.0 h ago'. num prints 123456 as 1.23456e+5, 0.5 as
    // 0.5 and null as NAN.
    return R"JS('use strict';
(function () {
  const page = document.body.dataset.page;
  if (page === 'login') return;
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  };
  const age = (s) => {
    if (s === null || s === undefined) return 'no point yet';
    if (s < 120) return Math.round(s) + ' s ago';
    if (s < 7200) return Math.round(s / 60) + ' min ago';
    if (s < 172800) return (s / 3600).toFixed(1) + ' h ago';
    return (s / 86400).toFixed(1) + ' days ago';
  };
  const num = (v) => (v === null || v === undefined) ? 'NAN' : (Math.abs(v) >= 1e5 || (v !== 0 && Math.abs(v) < 1e-3) ? v.toExponential(5) : +v.toPrecision(7));
  const showError = (text) => {
    const e = document.getElementById('error');
    e.hidden = !text;
    e.textContent = text || '';
  };
  async function get(url) {
    const r = await fetch(url, { cache: 'no-store', credentials: 'same-origin' });
    if (r.status === 401) { location.href = '/login'; throw new Error('Unauthorized'); }
    if (!r.ok) throw new Error(url + ': ' + r.status);
    return r.json();
  }
  function stateBadge(m) {
    return el('span', 'state ' + (m.state === 'running' ? 'running' : 'paused'), m.state);
  }
  function renderStart(data) {
    document.getElementById('session').textContent =
      'Device setup ' + data.deviceSetupID + (data.devicesValidated ? ', validated' : ', not validated') +
      ' · engine runs: ' + data.completedRuns + (data.engineRunning ? ' · measuring now' : '');
    const box = document.getElementById('measurements');
    box.replaceChildren();
    if (!data.measurements.length) box.append(el('p', 'muted', 'No measurement is open.'));
    for (const m of data.measurements) {
      const card = el('div', 'card' + (m.overdue ? ' overdue' : ''));
      card.dataset.id = m.id;
      const h = el('h3');
      const a = el('a', null, m.caption);
      a.href = m.page;
      h.append(a, ' ', stateBadge(m));
      if (m.overdue) h.append(' ', el('span', 'state overdue', 'overdue'));
      if (m.failing) h.append(' ', el('span', 'state failing', 'failing'));
      const facts = el('div', 'facts');
      facts.append(el('span', null, 'Validation: ' + (m.madeForLoadedSetup ? (m.devicesValidated ? 'validated' : 'not validated') : 'made for another setup')),
                   el('span', null, 'Runs: ' + m.runs),
                   el('span', null, 'Points: ' + m.points),
                   el('span', m.failedReadings ? 'error' : null, 'Failed readings: ' + m.failedReadings),
                   el('span', 'age', 'Last point: ' + age(m.secondsSinceLastPoint)));
      card.append(h, facts);
      box.append(card);
    }
  }
  const graphVersions = {};
  function renderMeasurement(m) {
    document.title = m.caption + ' · Tavlo';
    document.getElementById('caption').textContent = m.caption;
    const st = document.getElementById('state');
    st.replaceChildren(stateBadge(m), ' ',
      (m.madeForLoadedSetup ? (m.devicesValidated ? 'validated' : 'not validated') : 'made for another setup') +
      ' · runs: ' + m.runs + ' · failed readings: ' + m.failedReadings + ' · last point: ' + age(m.secondsSinceLastPoint));
    if (m.overdue) st.append(' ', el('span', 'state overdue', 'overdue'));
    if (m.failing) st.append(' ', el('span', 'state failing', 'failing'));
    const graphs = document.getElementById('graphs');
    for (const g of m.graphs) {
      let fig = graphs.querySelector('[data-index="' + g.index + '"]');
      if (!fig) {
        fig = el('figure', 'graph');
        fig.dataset.index = g.index;
        const img = el('img');
        img.alt = g.caption;
        fig.append(img);
        graphs.append(fig);
      }
      if (g.version > 0 && graphVersions[g.index] !== g.version) {
        graphVersions[g.index] = g.version;
        fig.querySelector('img').src = g.svg;
      }
    }
    const table = el('table');
    const head = el('thead');
    const hr = el('tr');
    for (const c of ['Node', 'Type', 'Points', 'Last point', 'Values', 'Failed readings']) hr.append(el('th', null, c));
    head.append(hr);
    const body = el('tbody');
    for (const n of m.nodes) {
      const tr = el('tr', (n.overdue ? 'overdue ' : '') + (n.failing ? 'failing' : ''));
      const lp = n.lastPoint;
      const values = lp ? lp.values.map((v, i) => (n.valueNames[i] || ('V' + (i + 1))) + ' ' + num(v)).join(', ') : '';
      const cells = [n.caption, n.type, n.pointCount, (lp ? lp.time.replace('T', ' ').slice(0, 19) + ' (' + age(n.secondsSinceLastPoint) + ')' : 'none') + (n.overdue ? ' overdue' : ''), values, n.failedReadings + (n.failing ? ' (failing since ' + n.failingSince.replace('T', ' ').slice(0, 19) + ')' : '') + (n.lastFailure ? ': ' + n.lastFailure : '')];
      const labels = ['Node', 'Type', 'Points', 'Last point', 'Values', 'Failed readings'];
      cells.forEach((c, i) => { const td = el('td', null, c); td.dataset.label = labels[i]; tr.append(td); });
      body.append(tr);
    }
    table.append(head, body);
    document.getElementById('nodes').replaceChildren(table);
    const log = document.getElementById('log');
    log.textContent = m.runLog.join('\n');
    log.scrollTop = log.scrollHeight;
  }
  async function refresh() {
    try {
      if (page === 'start') renderStart(await get('/api/v1/measurements'));
      else renderMeasurement(await get('/api/v1/measurements/' + document.body.dataset.id));
      showError('');
    } catch (e) {
      showError('Cannot reach the program: ' + e.message);
    }
    setTimeout(refresh, 2000);
  }
  refresh();
})();
)JS";
}
