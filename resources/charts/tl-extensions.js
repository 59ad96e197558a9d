// Shared helpers of the chart pages, evaluated after Chart.js and before the
// page's own script. The prelude's variables (lang_data,
// dateTimeLabelFormats, currency_name, fractionDigitsCount, chartWidth,
// chartHeight, chart_period, ...) are globals by then.
//
// What it adds to Chart.js: the no-data text, date ticks on a linear axis of
// milliseconds (no date adapter ships with the library), money in tooltips
// and axes, rings as one doughnut dataset per ring, drill-down with a back
// control, the "rendered" message to the host and the canvas snapshot.
(function () {
  'use strict';

  var tl = {};
  window.tl = tl;
  tl.state = { rendered: false, noData: false, drillPath: [] };

  function num(name, fallback) {
    var v = window[name];
    return typeof v === 'number' && isFinite(v) ? v : fallback;
  }
  function str(name, fallback) {
    var v = window[name];
    return typeof v === 'string' ? v : fallback;
  }
  tl.lang = function () { return (typeof lang_data === 'object' && lang_data) ? lang_data : {}; };
  tl.width = function () { return Math.max(num('chartWidth', 800), 50); };
  tl.height = function () { return Math.max(num('chartHeight', 300), 50); };
  tl.locale = function () { return str('chart_locale', 'en-US'); };

  // ---- Money --------------------------------------------------------------
  tl.money = function (value) {
    var digits = Math.max(0, Math.min(4, num('fractionDigitsCount', 2)));
    var v = Number(value) || 0;
    var text;
    try {
      text = Math.abs(v).toLocaleString(tl.locale(), { minimumFractionDigits: digits, maximumFractionDigits: digits });
    } catch (e) {
      text = Math.abs(v).toFixed(digits);
    }
    var currency = str('currency_name', '');
    var sign = v < 0 ? '-' : '';
    // A code follows the amount ("12.00 USD"); a sign goes before it ("$12.00").
    if (currency.length && currency.charAt(0) === ' ')
      return sign + text + currency;
    if (/^[A-Za-z]{3}$/.test(currency))
      return sign + text + ' ' + currency;
    return sign + currency + text;
  };
  // Axis labels: the amount without decimals once the ticks are wide apart.
  tl.moneyTick = function (value, index, ticks) {
    var step = ticks && ticks.length > 1 ? Math.abs(ticks[1].value - ticks[0].value) : 0;
    if (step >= 10) {
      var saved = window.fractionDigitsCount;
      window.fractionDigitsCount = 0;
      var text = tl.money(value);
      window.fractionDigitsCount = saved;
      return text;
    }
    return tl.money(value);
  };

  // ---- Dates --------------------------------------------------------------
  function pad(n, w) { n = String(n); while (n.length < (w || 2)) n = '0' + n; return n; }
  tl.formatDate = function (format, ms) {
    var d = new Date(ms);
    var lang = tl.lang();
    var months = lang.months || [];
    var shortMonths = lang.shortMonths || months;
    var weekdays = lang.weekdays || [];
    var start = new Date(d.getFullYear(), 0, 1);
    var dayOfYear = Math.floor((d - start) / 86400000) + 1;
    var hours12 = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
    var map = {
      A: weekdays[d.getDay()] || '',
      a: (weekdays[d.getDay()] || '').substr(0, 3),
      d: pad(d.getDate()),
      e: String(d.getDate()),
      B: months[d.getMonth()] || '',
      b: shortMonths[d.getMonth()] || '',
      m: pad(d.getMonth() + 1),
      Y: String(d.getFullYear()),
      y: pad(d.getFullYear() % 100),
      H: pad(d.getHours()),
      l: String(hours12),
      M: pad(d.getMinutes()),
      S: pad(d.getSeconds()),
      p: d.getHours() < 12 ? 'AM' : 'PM',
      j: pad(dayOfYear, 3),
      w: String(d.getDay())
    };
    return String(format || '%e %B %Y').replace(/%([a-zA-Z%])/g, function (all, c) {
      if (c === '%') return '%';
      return map.hasOwnProperty(c) ? map[c] : all;
    });
  };
  tl.dateFormats = function () {
    var f = (typeof dateTimeLabelFormats === 'object' && dateTimeLabelFormats) ? dateTimeLabelFormats : {};
    return {
      day: f.day || '%e %B %Y', week: f.week || f.day || '%e %B %Y',
      month: f.month || '%B %Y', year: f.year || '%Y'
    };
  };
  var DAY = 86400000;
  // Ticks at calendar boundaries between min and max, at most maxCount.
  tl.dateTicks = function (min, max, maxCount) {
    var units = [
      { unit: 'day', step: 1 }, { unit: 'day', step: 2 }, { unit: 'week', step: 1 }, { unit: 'week', step: 2 },
      { unit: 'month', step: 1 }, { unit: 'month', step: 3 }, { unit: 'month', step: 6 },
      { unit: 'year', step: 1 }, { unit: 'year', step: 2 }, { unit: 'year', step: 5 }, { unit: 'year', step: 10 },
      { unit: 'year', step: 25 }, { unit: 'year', step: 100 }
    ];
    var span = Math.max(max - min, DAY);
    var approx = { day: DAY, week: 7 * DAY, month: 30.44 * DAY, year: 365.25 * DAY };
    var choice = units[units.length - 1];
    for (var i = 0; i < units.length; ++i) {
      if (span / (approx[units[i].unit] * units[i].step) <= Math.max(maxCount, 1)) { choice = units[i]; break; }
    }
    var d = new Date(min);
    d.setHours(0, 0, 0, 0);
    if (choice.unit === 'week') d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
    if (choice.unit === 'month') { d.setDate(1); d.setMonth(d.getMonth() - d.getMonth() % choice.step); }
    if (choice.unit === 'year') { d.setMonth(0, 1); d.setFullYear(d.getFullYear() - d.getFullYear() % choice.step); }
    var ticks = [];
    for (var guard = 0; guard < 1000; ++guard) {
      var t = d.getTime();
      if (t > max) break;
      if (t >= min) ticks.push(t);
      if (choice.unit === 'day') d.setDate(d.getDate() + choice.step);
      else if (choice.unit === 'week') d.setDate(d.getDate() + 7 * choice.step);
      else if (choice.unit === 'month') d.setMonth(d.getMonth() + choice.step);
      else d.setFullYear(d.getFullYear() + choice.step);
    }
    if (!ticks.length) ticks.push(min);
    return { unit: choice.unit, ticks: ticks };
  };
  // Options of a linear x axis that shows dates.
  tl.dateAxis = function (extra) {
    var state = { unit: 'day' };
    var axis = {
      type: 'linear',
      grid: { display: false },
      afterBuildTicks: function (scale) {
        var maxCount = Math.max(2, Math.floor(scale.width / 110));
        var result = tl.dateTicks(scale.min, scale.max, maxCount);
        state.unit = result.unit;
        scale.ticks = result.ticks.map(function (v) { return { value: v }; });
      },
      ticks: {
        autoSkip: true, maxRotation: 0,
        callback: function (value) {
          var f = tl.dateFormats();
          return tl.formatDate(state.unit === 'year' ? f.year : state.unit === 'month' ? f.month : f.day, value);
        }
      }
    };
    for (var k in (extra || {})) axis[k] = extra[k];
    return axis;
  };

  // ---- Common options -------------------------------------------------------
  tl.period = function () { return str('chart_period', ''); };
  tl.baseOptions = function () {
    return {
      responsive: false,
      maintainAspectRatio: false,
      animation: false,
      // Sharp in the exported report, where the picture is 656 points wide.
      devicePixelRatio: Math.max(window.devicePixelRatio || 1, 1312 / tl.width()),
      events: ['mousemove', 'mouseout', 'click'],
      layout: { padding: { left: 36, right: 12, top: 4, bottom: 4 } },
      plugins: {
        legend: { display: false },
        subtitle: { display: tl.period().length > 0, text: tl.period(), align: 'end', color: '#8a8a8a', font: { size: 11 }, padding: { bottom: 6 } },
        tooltip: {}
      }
    };
  };
  tl.moneyAxis = function (title, extra) {
    var axis = {
      type: 'linear',
      title: { display: !!title, text: title || '', color: '#737070' },
      grid: { color: '#e6e4e4' },
      ticks: { callback: tl.moneyTick, color: '#737070' }
    };
    for (var k in (extra || {})) axis[k] = extra[k];
    return axis;
  };

  // ---- Canvas, no data, incomplete note ----------------------------------------
  tl.canvas = function () {
    var canvas = document.getElementById('tl-canvas');
    canvas.style.width = tl.width() + 'px';
    canvas.style.height = tl.height() + 'px';
    canvas.width = tl.width();
    canvas.height = tl.height();
    return canvas;
  };
  function drawText(chart, text, font, color, align, x, y) {
    var ctx = chart.ctx;
    ctx.save();
    ctx.fillStyle = color;
    ctx.font = font;
    ctx.textAlign = align;
    ctx.textBaseline = align === 'center' ? 'middle' : 'top';
    ctx.fillText(text || '', x, y);
    ctx.restore();
  }
  // The no-data text on a chart with nothing to show; the note of a chart
  // that left out amounts without an exchange rate.
  tl.textPlugin = {
    id: 'tlTexts',
    afterDraw: function (chart) {
      if (tl.state.noData)
        drawText(chart, tl.lang().noData, '15px sans-serif', '#8a8a8a', 'center', chart.width / 2, chart.height / 2);
      if (window.chart_incomplete)
        drawText(chart, tl.lang().incompleteText, '11px sans-serif', '#b35c1e', 'left', chart.chartArea.left, 4);
    }
  };
  tl.makeChart = function (config, hasData) {
    tl.state.noData = !hasData;
    var scales = (config.options && config.options.scales) || {};
    if (!hasData)
      for (var k in scales) scales[k].display = false;
    config.plugins = (config.plugins || []).concat([tl.textPlugin]);
    var existing = Chart.getChart('tl-canvas');
    if (existing) existing.destroy();
    tl.chart = new Chart(tl.canvas(), config);
    return tl.chart;
  };

  // ---- Rings: one doughnut dataset per ring ---------------------------------------
  // rings: [{name, size, innerSize, data:[{name, x, y, color, percent}], dataLabels}],
  // the centre first. A slice's size is its y (its share of the full circle).
  tl.ringDatasets = function (rings) {
    var out = [];
    var inners = rings.map(function (r) { return parseFloat(r.innerSize) || 0; });
    for (var t = rings.length - 1; t >= 0; --t) {
      var outer = t + 1 < rings.length ? inners[t + 1] : 100;
      var ring = rings[t];
      var data = ring.data || [];
      out.push({
        label: ring.name,
        data: data.map(function (p) { return p.y; }),
        backgroundColor: data.map(function (p) { return p.color; }),
        borderColor: '#ffffff',
        borderWidth: 1,
        weight: Math.max(outer - inners[t], 1),
        tlPoints: data
      });
    }
    return out;
  };

  // ---- Drill-down -------------------------------------------------------------------
  tl.drill = {
    series: {},
    stack: [],
    onChange: null,
    init: function (top, drilldownSeries, onChange) {
      this.series = {};
      var list = (drilldownSeries && drilldownSeries.series) || [];
      for (var i = 0; i < list.length; ++i) this.series[list[i].id] = list[i];
      this.stack = [top];
      this.onChange = onChange;
      var self = this;
      var back = document.getElementById('tl-back');
      if (back) back.onclick = function () { self.up(); };
      document.onkeydown = function (e) {
        if ((e.key === 'Backspace' || e.key === 'Escape') && self.stack.length > 1) {
          e.preventDefault();
          self.up();
        }
      };
      this.show();
    },
    current: function () { return this.stack[this.stack.length - 1]; },
    down: function (id) {
      var next = this.series[id];
      if (!next) return false;
      this.stack.push(next);
      this.show();
      return true;
    },
    up: function () {
      if (this.stack.length < 2) return false;
      this.stack.pop();
      this.show();
      return true;
    },
    show: function () {
      tl.state.drillPath = this.stack.slice(1).map(function (s) { return s.id; });
      var back = document.getElementById('tl-back');
      if (back) {
        var parent = this.stack.length > 1 ? this.stack[this.stack.length - 2] : null;
        back.hidden = !parent;
        back.textContent = parent ? String(tl.lang().drillUpText || '\u25C1 %@').replace('%@', parent.name) : '';
      }
      if (this.onChange) this.onChange(this.current(), this.stack.length - 1);
    }
  };

  // ---- Host -------------------------------------------------------------------------
  tl.rendered = function () {
    tl.state.rendered = true;
    console.info('tallora:rendered');
  };
  // The canvas as PNG data (transparent where nothing is drawn).
  tl.snapshot = function () {
    var canvas = document.getElementById('tl-canvas');
    return canvas ? canvas.toDataURL('image/png') : '';
  };
})();

// The line charts (account balances, net worth, forecast) share one drawing.
(function () {
  'use strict';
  // Whether the points ([[ms, value], ...]) all stand at one time.
  tl.allAtOneTime = function (points) {
    return !!points && points.length > 0 && points.every(function (p) { return p[0] === points[0][0]; });
  };

  tl.lineChart = function (kind) {
    var lines = (typeof demo_data !== 'undefined' && demo_data) || [];
    var palette = (typeof colors !== 'undefined' && colors) || [];
    var negative = typeof negativeColor === 'string' ? negativeColor : '';
    var hasData = lines.some(function (l) { return l.data && l.data.length; });
    var datasets = lines.map(function (line, i) {
      var color = palette[i] || '#299cad';
      var set = {
        label: line.name || '',
        data: (line.data || []).map(function (p) { return { x: p[0], y: p[1] }; }),
        borderColor: color,
        backgroundColor: kind === 'networth' ? color + '33' : color,
        borderWidth: 2,
        // A line whose points stand at one time (a single price) has no
        // length: its points show as dots.
        pointRadius: tl.allAtOneTime(line.data) ? 3 : 0,
        pointHitRadius: 6,
        stepped: kind === 'forecast' || kind === 'prices' ? false : 'after',
        fill: kind === 'networth' ? 'origin' : false,
        borderDash: kind === 'forecast' ? [6, 3] : []
      };
      if (negative) set.segment = { borderColor: function (ctx) { return ctx.p1.parsed.y < 0 || ctx.p0.parsed.y < 0 ? negative : undefined; } };
      return set;
    });
    var xs = [];
    lines.forEach(function (l) { (l.data || []).forEach(function (p) { xs.push(p[0]); }); });
    var options = tl.baseOptions();
    // The points are already {x, y} in date order: no parsing, no sorting,
    // and at most a few points a pixel column are drawn (their first, lowest,
    // highest and last), which looks the same as drawing all of them.
    options.parsing = false;
    options.normalized = true;
    options.plugins.decimation = { enabled: true, algorithm: 'min-max' };
    options.interaction = { mode: 'nearest', intersect: false, axis: 'x' };
    options.plugins.legend = { display: lines.length > 1 && kind !== 'networth', position: window.customLegend ? 'bottom' : 'top', align: 'start',
                               labels: { boxWidth: 12, boxHeight: 12 } };
    options.plugins.tooltip = {
      callbacks: {
        title: function (items) { return items.length ? tl.formatDate(tl.dateFormats().day, items[0].parsed.x) : ''; },
        label: function (item) { return (item.dataset.label ? item.dataset.label + ': ' : '') + tl.money(item.parsed.y); }
      }
    };
    var ys = [];
    lines.forEach(function (l) { (l.data || []).forEach(function (p) { ys.push(p[1]); }); });
    var yAxis = {};
    if (hasData) {
      // The view's axis minimum (a multiple of its tick) is used unless it
      // would leave more than a quarter of the chart empty below the lines.
      var low = Math.min.apply(null, ys), high = Math.max.apply(null, ys.concat([0]));
      if (typeof window.min === 'number' && low - window.min <= (high - low) * 0.25) yAxis.min = window.min;
      else if (low >= 0) yAxis.beginAtZero = true;
    }
    // Prices get room above the highest, so that a line at the top stays in
    // sight; points all at one time get a day of axis on each side.
    if (hasData && kind === 'prices') yAxis.grace = '5%';
    var xMin = Math.min.apply(null, xs), xMax = Math.max.apply(null, xs);
    if (xs.length && xMin === xMax) { xMin -= 86400000; xMax += 86400000; }
    options.scales = {
      x: tl.dateAxis(xs.length ? { min: xMin, max: xMax } : {}),
      y: tl.moneyAxis(window.y_axis_title, yAxis)
    };
    if (hasData && window.isOnlyNegative) options.scales.y.max = 0;
    tl.makeChart({ type: 'line', data: { datasets: hasData ? datasets : [] }, options: options }, hasData);
    tl.rendered();
  };
})();
