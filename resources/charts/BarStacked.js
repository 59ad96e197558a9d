// Spreadsheet reports: one stacked bar series per row, with the column total
// in the tooltip.
(function () {
  'use strict';
  var series = (typeof chart_data !== 'undefined' && chart_data) || [];
  var palette = (typeof chart_colors !== 'undefined' && chart_colors) || [];
  var hasData = series.some(function (s) { return (s.data || []).some(function (v) { return v !== 0; }); });
  var options = tl.baseOptions();
  options.interaction = { mode: 'index', intersect: false };
  options.plugins.legend = { display: series.length > 0, position: 'bottom', align: 'start', labels: { boxWidth: 12, boxHeight: 12 } };
  options.plugins.tooltip = {
    callbacks: {
      label: function (item) { return item.dataset.label + ': ' + tl.money(item.parsed.y); },
      footer: function (items) {
        var sum = 0;
        items.forEach(function (i) { sum += i.parsed.y; });
        return (window.total_title || '') + ': ' + tl.money(sum);
      }
    }
  };
  options.scales = {
    x: { stacked: true, grid: { display: false } },
    y: tl.moneyAxis(window.y_axis_title, { stacked: true })
  };
  tl.makeChart({
    type: 'bar',
    data: {
      labels: hasData ? labels : [],
      datasets: hasData ? series.map(function (s, i) {
        return { label: s.name, data: s.data, backgroundColor: palette[i] || '#299cad', borderWidth: 0, maxBarThickness: 48 };
      }) : []
    },
    options: options
  }, hasData);
  tl.rendered();
})();
