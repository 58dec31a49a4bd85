// The bridge part of the framework's page side. It runs in a script world of its own in the top
// frame of the program's own views: the page's scripts share the document with it but none of
// its objects, so they never see the call key or the native message channel, and a getter or
// setter they plant on the page's prototypes never runs here.
// It takes the calls that the page part hands over as JSON text in an event, posts each as one
// message with the key, and hands the answer back the same way.
// Its placeholder tokens are replaced with JSON text when the script is built for a view.
(function () {
  'use strict';
  var ORIGIN = __QL_ORIGIN__;
  if (window.top !== window || window.location.origin !== ORIGIN) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[__QL_HANDLER__];
  if (!channel) return;

  var KEY = __QL_KEY__;
  var CALL_EVENT = __QL_CALL_EVENT__;
  var ANSWER_EVENT = __QL_ANSWER_EVENT__;
  var post = channel.postMessage.bind(channel);
  var hasOwn = Object.prototype.hasOwnProperty;

  function answer(id, reply) {
    var text;
    try {
      text = JSON.stringify(hasOwn.call(reply, 'error') ? { id: id, error: reply.error } : { id: id, ok: reply.ok });
    } catch (failure) {
      text = JSON.stringify({ id: id, error: 'ipc_answer_invalid' });
    }
    window.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: text }));
  }

  window.addEventListener(CALL_EVENT, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var request;
    try {
      request = JSON.parse(detail);
    } catch (failure) {
      return;
    }
    if (!request || typeof request !== 'object' || typeof request.id !== 'number' || typeof request.cmd !== 'string') {
      return;
    }
    event.preventDefault();
    var id = request.id;
    // One object literal with no prototype: nothing but these members is ever looked up on it.
    var message = hasOwn.call(request, 'bytes')
      ? { __proto__: null, key: KEY, cmd: request.cmd, bytes: request.bytes }
      : { __proto__: null, key: KEY, cmd: request.cmd, args: request.args };
    var sent;
    try {
      sent = post(message);
    } catch (failure) {
      answer(id, { error: 'ipc_message_invalid:' + String((failure && failure.message) || failure) });
      return;
    }
    sent.then(
      function (reply) {
        answer(id, reply && typeof reply === 'object' ? reply : { ok: undefined });
      },
      function (failure) {
        answer(id, { error: (failure && failure.message) || String(failure) });
      }
    );
  });
})();
