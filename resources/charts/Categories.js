// Shares as a pie: a flat list in one disc, a tree in rings around the top
// level, each ring one doughnut dataset whose slices are the points' y.
(function () {
  'use strict';
  var rings = (typeof chart_series !== 'undefined' && chart_series) || [];
  var hasData = rings.some(function (r) { return (r.data || []).length > 0; });
  var datasets = hasData ? tl.ringDatasets(rings) : [];
  var centre = rings.length ? (rings[0].data || []) : [];
  var options = tl.baseOptions();
  options.cutout = 0;
  options.layout.padding = { left: 12, right: 12, top: 4, bottom: 8 };
  options.plugins.legend = {
    display: hasData, position: 'right', align: 'center',
    labels: {
      boxWidth: 12, boxHeight: 12,
      generateLabels: function () {
        return centre.slice(0, 18).map(function (p) {
          return { text: p.name + '  ' + tl.money(p.x), fillStyle: p.color, strokeStyle: p.color, lineWidth: 0, hidden: false };
        });
      }
    },
    onClick: function () {}
  };
  options.plugins.tooltip = {
    callbacks: {
      title: function () { return ''; },
      label: function (item) {
        var p = item.dataset.tlPoints[item.dataIndex];
        return p ? p.name + ': ' + tl.money(p.x) + ' (' + Math.abs(p.percent).toFixed(1) + '%)' : '';
      }
    }
  };
  tl.makeChart({ type: 'doughnut', data: { labels: [], datasets: datasets }, options: options }, hasData);
  tl.rendered();
})();
