// The plant overview: one row per station, made once and then updated in place from the event
// stream; rows out of view are not drawn (see console.css).
"use strict";

const rows = new Map();
const body = document.querySelector("#stations tbody");
const filterText = document.getElementById("filter");
const filterLamp = document.getElementById("lamp-filter");
// Every lamp change the page showed, with its time, for whoever measures the page.
window.lampChanges = [];
const KeptLampChanges = 20000;

function makeRow(station) {
  const tr = element("tr");
  tr.dataset.station = station.station;
  const cells = {};
  const lampCell = element("td");
  cells.lamp = element("span", "lamp black");
  lampCell.append(cells.lamp);
  const nameCell = element("td");
  const link = element("a", "", station.station);
  link.href = `/station/${stationPath(station.station)}`;
  nameCell.append(link);
  cells.title = element("td", "line");
  cells.state = element("td", "number");
  cells.comm = element("td", "line");
  cells.error = element("td", "line");
  cells.links = element("td");
  cells.toPlc = element("td", "number");
  cells.fromPlc = element("td", "number");
  cells.reports = element("td", "number");
  tr.append(lampCell, nameCell, cells.title, cells.state, cells.comm, cells.error, cells.links,
            cells.toPlc, cells.fromPlc, cells.reports);
  const row = { tr, cells, station: null };
  rows.set(station.station, row);
  return row;
}

function matches(station) {
  const lamp = filterLamp.value;
  if (lamp && station.lamp !== lamp) return false;
  const text = filterText.value.trim().toLowerCase();
  if (!text) return true;
  return [station.station, station.title, station.comm, station.error || ""]
    .some((field) => field.toLowerCase().includes(text));
}

function show(station, fresh) {
  let row = rows.get(station.station);
  if (!row) {
    row = makeRow(station);
    (fresh || body).append(row.tr);
  }
  const c = row.cells;
  if (showLamp(c.lamp, station.lamp)) {
    window.lampChanges.push({ station: station.station, lamp: station.lamp, time: Date.now() });
    if (window.lampChanges.length > KeptLampChanges) window.lampChanges.shift();
  }
  showText(c.title, station.title);
  showText(c.state, station.state);
  showText(c.comm, station.comm);
  showText(c.error, station.error);
  showLinks(c.links, station.links);
  showText(c.toPlc, station.blocks.toPlc);
  showText(c.fromPlc, station.blocks.fromPlc);
  showText(c.reports, station.reports);
  row.station = station;
  const hidden = !matches(station);
  if (row.tr.hidden !== hidden) row.tr.hidden = hidden;
}

function summarise() {
  const counts = { black: 0, green: 0, yellow: 0, red: 0 };
  let shown = 0;
  for (const row of rows.values()) {
    if (row.station) counts[row.station.lamp] += 1;
    if (!row.tr.hidden) shown += 1;
  }
  document.getElementById("summary").textContent =
    `${rows.size} stations, ${shown} shown — ` +
    consoleLamps.map((lamp) => `${counts[lamp]} ${lamp}`).join(", ");
}

function applyFilter() {
  for (const row of rows.values()) {
    if (row.station) row.tr.hidden = !matches(row.station);
  }
  summarise();
}

filterText.addEventListener("input", applyFilter);
filterLamp.addEventListener("change", applyFilter);

let summaryDue = false;
fetch("/api/stations")
  .then((response) => response.json())
  .then((stations) => {
    const fresh = document.createDocumentFragment();
    for (const station of stations) show(station, fresh);
    body.append(fresh);
    summarise();
    window.overviewReady = performance.now();
    followPlant((station) => {
      show(station);
      if (!summaryDue) {
        summaryDue = true;
        setTimeout(() => { summaryDue = false; summarise(); }, 500);
      }
    });
  });
