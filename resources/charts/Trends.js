// Cash flow and budget trends: the two series side by side in each period.
(function () {
  'use strict';
  var series = (typeof chart_data !== 'undefined' && chart_data) || [];
  var palette = (typeof chart_colors !== 'undefined' && chart_colors) || [];
  var hasData = series.length > 0;
  var options = tl.baseOptions();
  options.interaction = { mode: 'index', intersect: false };
  options.plugins.legend = { display: hasData, position: 'bottom', align: 'start', labels: { boxWidth: 12, boxHeight: 12 } };
  options.plugins.tooltip = { callbacks: { label: function (item) { return item.dataset.label + ': ' + tl.money(item.parsed.y); } } };
  options.scales = { x: { grid: { display: false } }, y: tl.moneyAxis(window.y_axis_title) };
  tl.makeChart({
    type: 'bar',
    data: {
      labels: hasData ? labels : [],
      datasets: series.map(function (s, i) {
        return { label: s.name, data: s.data, stack: s.stack, backgroundColor: palette[i] || '#299cad', borderWidth: 0, maxBarThickness: 40 };
      })
    },
    options: options
  }, hasData);
  tl.rendered();
})();
