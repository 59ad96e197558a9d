tl.lineChart('forecast');
