window.subScript = 1;
