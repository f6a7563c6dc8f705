// A minimal page side of the native transport: call(method, ...args) gives a promise that the
// host settles through __quorixReply.
(function () {
  var pending = {};
  var next = 1;
  window.__quorixReply = function (id, ok, value) {
    var entry = pending[id];
    if (!entry) return;
    delete pending[id];
    if (ok) entry.resolve(value);
    else entry.reject(new Error(value));
  };
  function track(id) {
    return new Promise(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
    });
  }
  window.call = function (method) {
    var id = next++;
    var promise = track(id);
    var args = Array.prototype.slice.call(arguments, 1);
    window.webkit.messageHandlers.quorix.postMessage(
      JSON.stringify({ id: id, method: method, args: args }));
    return promise;
  };
  // Sends a message of the test's own making, answered (if at all) under `id`.
  window.callRaw = function (id, text) {
    var promise = track(id);
    window.webkit.messageHandlers.quorix.postMessage(text);
    return promise;
  };
})();
