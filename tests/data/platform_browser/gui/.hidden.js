window.hidden = 1;
