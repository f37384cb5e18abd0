// A station's page: its display, its three buttons (enabled as on the panel), its reports and
// its log, followed as it grows.
"use strict";

const station = decodeURIComponent(location.pathname.split("/")[2] || "");
const byId = (id) => document.getElementById(id);
const KeptLogLines = 5000;
const TokenKey = "mervane.token";
document.title = `${station} — Mervane`;
byId("station").textContent = station;

function showStation(shown) {
  if (shown.station !== station) return;
  showLamp(byId("lamp"), shown.lamp);
  showText(byId("title"), shown.title);
  showText(byId("state"), shown.state);
  showText(byId("comm"), shown.comm);
  showText(byId("error"), shown.error);
  showLinks(byId("links"), shown.links);
  showText(byId("to-plc"), shown.blocks.toPlc);
  showText(byId("from-plc"), shown.blocks.fromPlc);
  showText(byId("report-count"), shown.reports);
  byId("reset").disabled = !shown.reset;
  showText(byId("level"), shown.level);
  byId("log-file").classList.toggle("red", shown.logRed);
}

function addReport(report) {
  if (report.station !== station) return;
  const tr = element("tr");
  for (const text of [report.time, report.number, report.description, report.procedure,
                      report.repeated || ""]) {
    tr.append(element("td", "", String(text)));
  }
  byId("reports").querySelector("tbody").prepend(tr);
}

// Log lines in the colours of their kind: the letter before the first "; ".
function logLine(text) {
  const kind = text.length >= 3 && text.substring(1, 3) === "; " ? text[0].toUpperCase() : "";
  return element("div", "TSKE".includes(kind) && kind ? `kind-${kind}` : "", text);
}

function appendLog(lines) {
  const log = byId("log");
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  const fresh = document.createDocumentFragment();
  for (const line of lines) fresh.append(logLine(line));
  log.append(fresh);
  while (log.childElementCount > KeptLogLines) log.firstElementChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}

function loadLog() {
  return fetch(`/api/stations/${stationPath(station)}/log?lines=200`)
    .then((response) => response.text())
    .then((text) => {
      byId("log").replaceChildren();
      appendLog(text.split("\n").filter((line, i, all) => i < all.length - 1 || line !== ""));
    });
}

function askToken() {
  return new Promise((resolve) => {
    const dialog = byId("token-dialog");
    byId("token").value = "";
    dialog.onclose = () => {
      const token = dialog.returnValue === "use" ? byId("token").value.trim() : "";
      if (token) sessionStorage.setItem(TokenKey, token);
      resolve(token);
    };
    dialog.showModal();
  });
}

async function command(body) {
  const result = byId("result");
  let token = sessionStorage.getItem(TokenKey) || await askToken();
  if (!token) return;
  const send = (bearer) => fetch(`/api/stations/${stationPath(station)}/command`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
    body: JSON.stringify(body),
  });
  let response = await send(token);
  if (response.status === 401) {
    sessionStorage.removeItem(TokenKey);
    token = await askToken();
    if (!token) return;
    response = await send(token);
  }
  const answer = await response.json();
  const ok = response.ok && answer.ok;
  result.className = ok ? "" : "failed";
  result.textContent = ok ? `${answer.command}: done` + (answer.level !== undefined ? `, level ${answer.level}` : "")
                          : `${answer.command || body.command}: ${answer.error}`;
  if (ok && answer.file) byId("log-file-name").textContent = answer.file;
}

byId("reset").addEventListener("click", () => command({ command: "reset" }));
byId("level").addEventListener("click", () => command({ command: "level" }));
byId("log-file").addEventListener("click", () => command({ command: "logFile" }));

fetch("/api/reports")
  .then((response) => response.json())
  .then((reports) => {
    for (const report of reports) addReport(report);
    followPlant(showStation, addReport);
  });
loadLog().then(() => {
  const follow = new EventSource(`/api/stations/${stationPath(station)}/log/events`);
  follow.addEventListener("line", (event) => appendLog([event.data]));
  follow.addEventListener("restart", () => loadLog());
});
