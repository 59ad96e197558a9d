tl.lineChart('prices');
