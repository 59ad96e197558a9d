// Groups as bars; a bar with subgroups opens their bars on a click, level by
// level; the back control, Backspace or Escape go up again.
(function () {
  'use strict';
  var top = (typeof chart_data !== 'undefined' && chart_data && chart_data[0]) || { name: '', data: [] };
  var hasData = (top.data || []).length > 0;
  var options = tl.baseOptions();
  options.plugins.legend = { display: false };
  options.plugins.tooltip = { callbacks: { label: function (item) { return tl.money(item.parsed.y); } } };
  options.scales = { x: { grid: { display: false } }, y: tl.moneyAxis(window.y_axis_title) };
  options.layout.padding.top = 28;
  options.onClick = function (event, elements) {
    if (!elements.length) return;
    var point = tl.drill.current().data[elements[0].index];
    if (point && point.drilldown) tl.drill.down(point.drilldown);
  };
  options.onHover = function (event, elements) {
    var point = elements.length ? tl.drill.current().data[elements[0].index] : null;
    event.native.target.style.cursor = point && point.drilldown ? 'pointer' : 'default';
  };
  var chart = tl.makeChart({ type: 'bar', data: { labels: [], datasets: [] }, options: options }, hasData);
  tl.drill.init(top, typeof drilldown !== 'undefined' ? drilldown : null, function (series) {
    var data = series.data || [];
    chart.data.labels = data.map(function (p) { return p.name; });
    chart.data.datasets = hasData ? [{
      label: series.name,
      data: data.map(function (p) { return p.y; }),
      backgroundColor: data.map(function (p) { return p.color; }),
      borderWidth: 0,
      maxBarThickness: 56
    }] : [];
    chart.update('none');
    if (tl.state.rendered) tl.rendered();
  });
  tl.rendered();
})();
