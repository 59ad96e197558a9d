tl.lineChart('balance');
