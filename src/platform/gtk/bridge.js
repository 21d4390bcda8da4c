// The page's door to the shell, injected into the main view's top frame before
// any page script runs. Called with {token}: the run's secret that marks
// messages as coming from this frame.
(function (config) {
  "use strict";
  if (window.location.protocol !== "quillmere:" || window.top !== window || "__QUILLMERE_SHELL__" in window) {
    return;
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillmere;
  if (!channel) {
    return;
  }
  const post = channel.postMessage.bind(channel);
  const callbacks = new Map();
  let nextCallId = 1;
  let nextCallbackId = 1;

  function plainText(failure) {
    if (failure && typeof failure === "object" && "message" in failure) {
      return String(failure.message);
    }
    return String(failure);
  }

  // Fulfils with the command's JSON answer or rejects with its error text.
  function invoke(cmd, args) {
    const id = nextCallId++;
    const message = JSON.stringify({ token: config.token, id, cmd, args: args === undefined ? {} : args });
    return post(message).then(
      (text) => {
        // A call whose answer never comes (the program restarts) settles empty.
        if (text === undefined || text === null) {
          return null;
        }
        const reply = JSON.parse(text);
        if (reply.id !== id) {
          throw "The shell answered another call";
        }
        if (reply.ok) {
          return reply.value;
        }
        throw reply.error;
      },
      (failure) => {
        throw plainText(failure);
      },
    );
  }

  function transformCallback(callback) {
    const id = nextCallbackId++;
    callbacks.set(id, callback);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Called by the shell with [{handler, event: {event, id, payload}}].
  function deliver(deliveries) {
    for (const delivery of deliveries) {
      const callback = callbacks.get(delivery.handler);
      if (!callback) {
        continue;
      }
      try {
        callback(delivery.event);
      } catch (failure) {
        console.error(failure);
      }
    }
  }

  Object.defineProperty(window, "__QUILLMERE_SHELL__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, __deliver: deliver }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})
