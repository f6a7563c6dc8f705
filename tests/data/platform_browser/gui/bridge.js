window.fixtureBridge = true;
