tl.lineChart('networth');
