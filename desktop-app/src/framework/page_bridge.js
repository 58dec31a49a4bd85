// The framework's page side, put into the top frame of the program's own views before the
// page's own scripts run. It gives the program's own pages their way to the native side; any
// other page (another origin, a subframe) gets nothing.
//
// This part runs in the page's own script world and holds no secret: it hands each call as JSON
// text in an event to the bridge part, which runs in a script world of its own (one the page's
// scripts cannot reach), adds the call key and posts the call. The page's world never sees the
// key or the native message channel.
// Its placeholder tokens are replaced with JSON text when the script is built for a view.
(function () {
  'use strict';
  var ORIGIN = __QL_ORIGIN__;
  if (window.top !== window || window.location.origin !== ORIGIN) return;

  var WINDOW_LABEL = __QL_WINDOW_LABEL__;
  var WEBVIEW_LABEL = __QL_WEBVIEW_LABEL__;
  var DRAG_ATTRIBUTE = __QL_DRAG_ATTRIBUTE__;
  var CALL_EVENT = __QL_CALL_EVENT__;
  var ANSWER_EVENT = __QL_ANSWER_EVENT__;
  // Taken before any script of the page can replace them.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var CallEvent = window.CustomEvent;
  var dispatch = window.dispatchEvent.bind(window);
  var hasOwn = Object.prototype.hasOwnProperty;
  var pending = new Map();
  var nextCall = 1;

  function base64Of(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // One call: resolves with the native answer, rejects with the failure text itself.
  function invoke(cmd, args) {
    var request = { __proto__: null, id: nextCall++, cmd: String(cmd) };
    var text;
    try {
      if (args instanceof ArrayBuffer) {
        request.bytes = base64Of(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        request.bytes = base64Of(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        request.args = args === undefined ? {} : args;
      }
      text = stringify(request);
    } catch (failure) {
      return Promise.reject('ipc_arguments_invalid:' + String((failure && failure.message) || failure));
    }
    return new Promise(function (resolve, reject) {
      pending.set(request.id, { resolve: resolve, reject: reject });
      // The bridge part takes the call by cancelling the event.
      if (dispatch(new CallEvent(CALL_EVENT, { detail: text, cancelable: true }))) {
        pending.delete(request.id);
        reject('ipc_bridge_unavailable');
      }
    });
  }

  window.addEventListener(ANSWER_EVENT, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var answer;
    try {
      answer = parse(detail);
    } catch (failure) {
      return;
    }
    if (!answer || typeof answer !== 'object') return;
    var entry = pending.get(answer.id);
    if (!entry) return;
    pending.delete(answer.id);
    if (hasOwn.call(answer, 'error')) {
      entry.reject(answer.error);
    } else {
      entry.resolve(answer.ok);
    }
  });

  // event name -> { ready: Promise, handlers: Map(id -> function) }
  var listeners = new Map();
  var nextId = 1;

  function listen(event, handler) {
    var id = nextId++;
    var entry = listeners.get(event);
    if (!entry) {
      entry = { handlers: new Map(), ready: null };
      listeners.set(event, entry);
      entry.ready = invoke('plugin:event|listen', { event: event });
    }
    entry.handlers.set(id, handler);
    var unlisten = function () {
      var current = listeners.get(event);
      if (!current || !current.handlers.delete(id) || current.handlers.size > 0) return Promise.resolve();
      listeners.delete(event);
      return invoke('plugin:event|unlisten', { event: event });
    };
    return entry.ready.then(
      function () {
        return unlisten;
      },
      function (failure) {
        entry.handlers.delete(id);
        if (listeners.get(event) === entry && entry.handlers.size === 0) listeners.delete(event);
        throw failure;
      }
    );
  }

  function deliver(event, payload) {
    var entry = listeners.get(event);
    if (!entry) return;
    Array.from(entry.handlers.values()).forEach(function (handler) {
      try {
        handler({ event: event, payload: payload });
      } catch (error) {
        setTimeout(function () {
          throw error;
        });
      }
    });
  }

  Object.defineProperty(window, __QL_HOOK__, {
    value: deliver,
    enumerable: false,
    configurable: false,
    writable: false,
  });

  var internals = Object.freeze({
    invoke: invoke,
    listen: listen,
    emit: function (event, payload) {
      return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
    },
    emitTo: function (target, event, payload) {
      return invoke('plugin:event|emit_to', {
        target: target,
        event: event,
        payload: payload === undefined ? null : payload,
      });
    },
    convertFileSrc: function (path, protocol) {
      return (protocol || 'footage') + '://localhost/' + encodeURIComponent(path);
    },
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: WINDOW_LABEL }),
      currentWebview: Object.freeze({ label: WEBVIEW_LABEL, windowLabel: WINDOW_LABEL }),
    }),
  });

  Object.defineProperty(window, __QL_GLOBAL__, {
    value: internals,
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // Drag regions: a primary press on the marked element itself (not a child) moves the
  // window; a double click toggles maximised.
  document.addEventListener(
    'mousedown',
    function (event) {
      if (event.button !== 0) return;
      var target = event.target;
      if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(DRAG_ATTRIBUTE)) return;
      event.preventDefault();
      var operation = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
      invoke(operation, {}).catch(function () {});
    },
    true
  );
})();
