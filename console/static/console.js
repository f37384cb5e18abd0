// What both pages of the console share.
"use strict";

const consoleLamps = ["black", "green", "yellow", "red"];

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function stationPath(station) {
  return encodeURIComponent(station);
}

// Shows a station's two links as small badges.
function showLinks(cell, links) {
  const text = `${links.server ? "up" : "down"} ${links.plc ? "up" : "down"}`;
  if (cell.dataset.shown === text) return;
  cell.dataset.shown = text;
  cell.replaceChildren(
    element("span", `link ${links.server ? "up" : "down"}`, "server"),
    element("span", `link ${links.plc ? "up" : "down"}`, "PLC"));
}

// Sets a cell's text (the whole text also on hover) only when it changed.
function showText(cell, text) {
  const shown = text === null || text === undefined ? "" : String(text);
  if (cell.textContent !== shown) {
    cell.textContent = shown;
    cell.title = shown;
  }
}

function showLamp(lamp, colour) {
  const wanted = `lamp ${colour}` + (lamp.classList.contains("big") ? " big" : "");
  if (lamp.className !== wanted) {
    lamp.className = wanted;
    lamp.title = colour;
    return true;
  }
  return false;
}

// The plant's event stream: a "station" event for every station at first, then for each that
// changed; `onReport` gets the folded reports as they come.
function followPlant(onStation, onReport) {
  const live = document.getElementById("live");
  const events = new EventSource("/api/events");
  events.addEventListener("station", (event) => onStation(JSON.parse(event.data)));
  if (onReport) events.addEventListener("report", (event) => onReport(JSON.parse(event.data)));
  events.onopen = () => { live.textContent = "live"; live.className = ""; };
  events.onerror = () => { live.textContent = "reconnecting…"; live.className = "down"; };
  return events;
}
