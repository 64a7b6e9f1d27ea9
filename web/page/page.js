"use strict";
(function () {
  const texts = JSON.parse(document.getElementById("texts").textContent);
  const lang = document.documentElement.lang || "en";
  // A token in the page's own address goes with every request it makes.
  const token = new URLSearchParams(window.location.search).get("token");
  const headers = token ? { Authorization: "Bearer " + token } : {};
  const seriesNames = ["t_int", "t_ext", "power"];
  const seriesTitles = [texts.tIntShort, texts.tExtShort, texts.power];
  const historyRefreshMs = 60000;

  let pollMs = 2000;
  let minutes = 360;
  let history = null;
  let historyAt = 0;
  let lastNow = null;

  const $ = (id) => document.getElementById(id);
  const fill = (text, ...values) => values.reduce((t, v, i) => t.split("%" + (i + 1)).join(v), text);
  const number = (value, digits) =>
    value === null || value === undefined ? "—"
      : value.toLocaleString(lang, { minimumFractionDigits: digits, maximumFractionDigits: digits });
  const clock = (ms, withDate) => new Date(ms).toLocaleString(lang, withDate
    ? { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" }
    : { hour: "2-digit", minute: "2-digit", second: "2-digit" });

  async function getJson(path) {
    const response = await fetch(path, { headers: headers, cache: "no-store" });
    if (!response.ok)
      throw new Error(String(response.status));
    return response.json();
  }

  function setText(id, text) {
    const element = $(id);
    if (element.textContent !== text)
      element.textContent = text;
  }

  function showStatus(now, reachable) {
    let text = texts.fresh;
    let stale = false;
    if (!reachable) {
      text = texts.unreachable;
      stale = true;
    } else if (!now.bath) {
      text = texts.away;
      stale = true;
    } else if (now.stale) {
      text = texts.stale;
      stale = true;
    }
    document.body.classList.toggle("stale", stale);
    setText("status", text);
  }

  function showNow(now) {
    setText("bath-name", now.bath ? now.bath.name : texts.noBath);
    setText("t_int", now.t_int === null ? texts.notRead : number(now.t_int, 2) + " °C");
    setText("t_ext", now.t_ext === null ? texts.notRead : number(now.t_ext, 2) + " °C");
    setText("power", now.power === null ? texts.notRead : number(now.power, 1) + " %");
    setText("setpoint", now.setpoint === null ? texts.notRead : number(now.setpoint, 2) + " °C");
    const ready = $("ready");
    setText("ready", now.ready === null ? texts.notRead : now.ready ? texts.ready : texts.notReady);
    ready.className = now.ready === null ? "" : now.ready ? "ready" : "not-ready";
    setText("alarm", now.alarm_text === null ? texts.notRead : now.alarm_text);
    setText("updated", now.time ? fill(texts.updated, clock(Date.parse(now.time), true)) : "");
    showAlarms(now.alarms);
    showProgram(now.program);
  }

  function showAlarms(alarms) {
    const list = $("alarms");
    const key = JSON.stringify(alarms);
    if (list.dataset.key === key)
      return;
    list.dataset.key = key;
    list.replaceChildren();
    for (const alarm of alarms) {
      const item = document.createElement("li");
      item.className = alarm.severity;
      item.dataset.kind = alarm.kind;
      const severity = document.createElement("span");
      severity.className = "severity";
      severity.textContent = alarm.severity === "warning" ? texts.warning : texts.alarm;
      const since = document.createElement("span");
      since.className = "since";
      since.textContent = fill(texts.since, clock(Date.parse(alarm.since), true));
      item.append(severity, alarm.text, since);
      list.append(item);
    }
    $("no-alarms").hidden = alarms.length > 0;
  }

  function showProgram(program) {
    const box = $("program");
    const key = JSON.stringify(program);
    if (box.dataset.key === key)
      return;
    box.dataset.key = key;
    box.replaceChildren();
    const line = (text) => {
      const p = document.createElement("p");
      p.textContent = text;
      box.append(p);
    };
    if (!program) {
      line(texts.noProgram);
      return;
    }
    line(program.name + " · " + fill(texts.step, program.step, program.steps));
    line(program.status);
    if (program.expected_end)
      line(fill(texts.expectedEnd, clock(Date.parse(program.expected_end), true)));
  }

  async function poll() {
    try {
      const now = await getJson("/api/now");
      lastNow = now;
      pollMs = Math.max(1000, now.poll_ms || 2000);
      showStatus(now, true);
      showNow(now);
      if (!history || Date.now() - historyAt > historyRefreshMs)
        await loadHistory();
      else
        extendHistory(now);
    } catch (error) {
      showStatus(lastNow, false);
    }
    window.setTimeout(poll, pollMs);
  }

  async function loadHistory() {
    try {
      history = await getJson("/api/history?minutes=" + minutes);
      historyAt = Date.now();
      draw();
    } catch (error) {
      // Told by the status line on the next poll.
    }
  }

  // The reading just taken joins the plot until the next history arrives.
  function extendHistory(now) {
    if (!now.time || now.stale)
      return;
    const ms = Date.parse(now.time);
    history.to = Math.max(history.to, ms);
    history.from = history.to - minutes * 60000;
    for (const name of seriesNames) {
      const points = history[name];
      if (now[name] !== null && (points.length === 0 || points[points.length - 1][0] < ms))
        points.push([ms, now[name]]);
      while (points.length > 0 && points[0][0] < history.from)
        points.shift();
    }
    draw();
  }

  function range(values, fallback) {
    let low = Infinity;
    let high = -Infinity;
    for (const v of values) {
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    if (low === Infinity)
      return fallback;
    const pad = Math.max((high - low) * 0.08, 0.05);
    return [low - pad, high + pad];
  }

  function niceStep(span, count) {
    const raw = span / count;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const f of [1, 2, 2.5, 5, 10])
      if (f * power >= raw)
        return f * power;
    return 10 * power;
  }

  function draw() {
    const canvas = $("plot");
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, width, height);
    if (!history)
      return;
    const style = getComputedStyle(document.documentElement);
    const colours = ["--t-int", "--t-ext", "--power"].map((n) => style.getPropertyValue(n).trim());
    const font = "12px system-ui, sans-serif";
    const left = 48, right = 44, top = 10, bottom = 26;
    const plotW = Math.max(10, width - left - right);
    const plotH = Math.max(10, height - top - bottom);
    const from = history.from, to = history.to;
    const temps = range(history.t_int.concat(history.t_ext).map((p) => p[1]), [0, 1]);
    const power = range(history.power.map((p) => p[1]).concat([0]), [0, 100]);
    const x = (ms) => left + (ms - from) / (to - from) * plotW;
    const yOf = (r) => (v) => top + (1 - (v - r[0]) / (r[1] - r[0])) * plotH;

    g.font = font;
    g.strokeStyle = "#d0d7de";
    g.fillStyle = "#57606a";
    g.lineWidth = 1;
    // Value lines and labels: temperatures at the left, power at the right.
    const tStep = niceStep(temps[1] - temps[0], 5);
    g.textAlign = "right";
    g.textBaseline = "middle";
    // Ticks counted, not summed: no -0 or 24.999999 in the labels.
    for (let k = Math.ceil(temps[0] / tStep); k * tStep <= temps[1]; ++k) {
      const v = k * tStep + 0;
      const y = Math.round(yOf(temps)(v)) + 0.5;
      g.beginPath(); g.moveTo(left, y); g.lineTo(left + plotW, y); g.stroke();
      g.fillText(number(v, tStep < 0.1 ? 2 : tStep < 1 ? 1 : 0), left - 4, y);
    }
    const pStep = niceStep(power[1] - power[0], 5);
    g.textAlign = "left";
    for (let k = Math.ceil(power[0] / pStep); k * pStep <= power[1]; ++k)
      g.fillText(number(k * pStep + 0, 0), left + plotW + 4, yOf(power)(k * pStep));
    // Time labels, as many as fit the width.
    const timeLabel = (t) => new Date(t).toLocaleTimeString(lang, { hour: "2-digit", minute: "2-digit" });
    const labelWidth = g.measureText(timeLabel(to)).width + 16;
    const tickMs = [5, 10, 15, 30, 60, 120, 180, 240, 360, 720].map((m) => m * 60000)
      .find((ms) => ms / (to - from) * plotW >= labelWidth) || 1440 * 60000;
    const zoneShift = new Date(from).getTimezoneOffset() * 60000;
    g.textAlign = "center";
    g.textBaseline = "top";
    for (let t = Math.ceil((from - zoneShift) / tickMs) * tickMs + zoneShift; t <= to; t += tickMs) {
      const px = Math.round(x(t)) + 0.5;
      g.beginPath(); g.moveTo(px, top); g.lineTo(px, top + plotH); g.stroke();
      if (px - labelWidth / 2 > 0 && px + labelWidth / 2 < width)
        g.fillText(timeLabel(t), px, top + plotH + 6);
    }
    g.strokeStyle = "#8c959f";
    g.strokeRect(left + 0.5, top + 0.5, plotW, plotH);

    // A gap in the readings stays a gap: a step three times as long as the
    // usual one (a record may have been taken at a longer period than now).
    const steps = history.t_int.slice(1).map((p, i) => p[0] - history.t_int[i][0]).sort((a, b) => a - b);
    const usualStep = steps.length ? steps[Math.floor(steps.length / 2)] : 0;
    const gapMs = 3 * Math.max(pollMs, usualStep, (to - from) / 1000);
    const summary = [];
    seriesNames.forEach((name, i) => {
      const points = history[name];
      const y = yOf(i === 2 ? power : temps);
      g.strokeStyle = colours[i];
      g.lineWidth = i === 0 ? 2 : 1.5;
      g.beginPath();
      let previous = null;
      for (const [t, v] of points) {
        if (previous === null || t - previous > gapMs)
          g.moveTo(x(t), y(v));
        else
          g.lineTo(x(t), y(v));
        previous = t;
      }
      g.stroke();
      if (points.length > 0) {
        const values = points.map((p) => p[1]);
        const digits = i === 2 ? 1 : 2;
        summary.push(fill(texts.plotSummary, seriesTitles[i], number(Math.min(...values), digits),
          number(Math.max(...values), digits), number(values[values.length - 1], digits)));
      }
    });
    canvas.dataset.points = String(seriesNames.reduce((n, name) => n + history[name].length, 0));
    setText("plot-summary", summary.length ? summary.join("; ") : texts.plotEmpty);
  }

  for (const button of document.querySelectorAll(".spans button")) {
    button.addEventListener("click", () => {
      minutes = Number(button.dataset.minutes);
      for (const other of document.querySelectorAll(".spans button"))
        other.setAttribute("aria-pressed", String(other === button));
      loadHistory();
    });
  }
  window.addEventListener("resize", draw);
  poll();
})();
