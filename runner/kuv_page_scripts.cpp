/*
 * Builds the JavaScript that links a page to its host. A post starts in messageShim(), crosses as
 * a DOM event to channelRelay() in the isolated world, and goes over the web channel to the host,
 * whose reply runs answer() and resolves the waiting promise. faultReporter() and
 * appearanceSampler() post through the shim's handlers, so the shim must run before them.
 * dispatchEvent() carries host events the other way, with no promise involved.
 */
#include "runner/kuv_page_scripts.h"

namespace kelto::kuvscripts {

// A JSON string is also a valid JavaScript string literal: quotes, backslashes and line breaks
// come out escaped, and the surrounding quotes are included.
QString literal(const QString& text) { return dumpJsonString(Json(text.toStdString())); }

// Takes its own references to JSON, Promise, CustomEvent and dispatchEvent at document creation,
// so a page that replaces those globals later does not change how posts are made. The first line
// makes a second run in the same window do nothing.
QString messageShim() {
    // Each post gets a counter as nonce, and its resolver is stored before the event goes out, so
    // an early answer still finds it. text() throws on NaN and Infinity, which JSON.stringify
    // would quietly write as null; the body then travels as an empty string, which the host treats
    // as no JSON. An answer for an unknown or already used nonce is ignored.
    return QStringLiteral(R"JS((() => {
  if (window.webkit && window.webkit.__jorvKuv) return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isFiniteNumber = Number.isFinite;
  const PromiseType = Promise;
  const mainFrame = window.top === window;
  const waiting = new Map();
  let next = 0;
  const closed = () => ({ok: false, error: {code: 'session_closed', message: '应用会话不可用'}});
  const text = (body) => {
    try {
      const out = stringify(body, (key, value) => {
        if (typeof value === 'number' && !isFiniteNumber(value)) throw new TypeError('not JSON');
        return value;
      });
      return typeof out === 'string' ? out : '';
    } catch (e) {
      return '';
    }
  };
  const handler = (name) => Object.freeze({
    postMessage(body) {
      if (!mainFrame) return PromiseType.resolve(closed());
      const nonce = String(++next);
      const detail = stringify([name, nonce, text(body)]);
      return new PromiseType((resolve) => {
        waiting.set(nonce, resolve);
        dispatch.call(doc, new Custom('jorvkuv-post', {detail}));
      });
    }
  });
  Object.defineProperty(window, '__jorvKuvAnswer', {
    value: (nonce, answer) => {
      const resolve = waiting.get(nonce);
      if (!resolve) return;
      waiting.delete(nonce);
      resolve(parse(answer));
    }
  });
  const handlers = Object.freeze({
    jorv: handler('jorv'), jorvFault: handler('jorvFault'), jorvAppearance: handler('jorvAppearance')
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({messageHandlers: handlers, __jorvKuv: true}), enumerable: true
  });
})();)JS");
}

// Each name is deleted first and, if it is still there, pinned as undefined. The WeakSet ends the
// recursion and keeps a window from being wrapped twice. The frame getters are replaced so that
// reading contentWindow or contentDocument clears the frame before the caller receives it. Windows
// that refuse access throw, and the try blocks skip them.
QString peerConnectionRemoval() {
    // Qt puts no user script into frames made by script, and they share the
    // page's origin: every such frame is cleared the moment it appears (its
    // insertion, or the page reaching its window) and watched the same way.
    return QStringLiteral(R"JS((() => {
  const names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel'];
  const guarded = new WeakSet();
  const remove = (w) => {
    for (const name of names) {
      try { delete w[name]; } catch (e) {}
      if (typeof w[name] !== 'undefined') {
        try { Object.defineProperty(w, name, {value: undefined, configurable: false, writable: false}); } catch (e) {}
      }
    }
  };
  const sweep = (w) => {
    try { guard(w); for (let i = 0; i < w.length; i++) sweep(w[i]); } catch (e) {}
  };
  const guard = (w) => {
    if (!w || guarded.has(w)) return;
    guarded.add(w);
    remove(w);
    try { w.document.addEventListener('DOMNodeInserted', () => sweep(window), true); } catch (e) {}
    for (const type of ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement']) {
      const proto = w[type] && w[type].prototype;
      if (!proto) continue;
      for (const key of ['contentWindow', 'contentDocument']) {
        const property = Object.getOwnPropertyDescriptor(proto, key);
        if (!property || !property.get) continue;
        const get = property.get;
        Object.defineProperty(proto, key, {configurable: false, enumerable: property.enumerable, get() {
          const value = get.call(this);
          if (value) sweep(key === 'contentWindow' ? value : value.defaultView);
          return value;
        }});
      }
    }
  };
  guard(window);
})();)JS");
}

// Listening in the capture phase also brings in failed image or style loads, which are plain
// events; the ErrorEvent test leaves those out. The catch keeps a failed post from raising another
// unhandled rejection and reporting itself.
QString faultReporter() {
    return QStringLiteral(R"JS((() => {
  const fault = window.webkit.messageHandlers.jorvFault;
  const report = () => { void fault.postMessage({}).catch(() => {}); };
  window.addEventListener('error', (event) => { if (event instanceof ErrorEvent) report(); }, true);
  window.addEventListener('unhandledrejection', () => report(), true);
})();)JS");
}

// Any number of changes before the next frame leads to one sample. "rgb(18, 52, 86)" is sent as
// [18, 52, 86]; "rgba(0, 0, 0, 0)" has a fourth number below 1 and is skipped without being
// remembered, so returning to the last sent colour posts nothing.
QString appearanceSampler() {
    return QStringLiteral(R"JS((() => {
  const appearance = window.webkit.messageHandlers.jorvAppearance;
  let last = '';
  let scheduled = false;
  const sample = () => {
    scheduled = false;
    if (!document.body) return;
    const colour = getComputedStyle(document.body).backgroundColor;
    if (colour === last) return;
    const numbers = (colour.match(/[0-9.]+/g) || []).map(Number);
    if (numbers.length < 3 || (numbers.length > 3 && numbers[3] < 1)) return;
    last = colour;
    void appearance.postMessage({rgb: numbers.slice(0, 3)}).catch(() => {});
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(sample);
  };
  new MutationObserver(schedule).observe(document.documentElement,
      {attributes: true, childList: true, subtree: true});
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', schedule);
  schedule();
})();)JS");
}

// The isolated world shares the document with the page but not its globals, hence the DOM event
// with a plain string as detail. Posts made before the channel opens are queued and sent in order
// once it does. The host must register its object as "kuv" with a `post` method.
QString channelRelay(const QString& channelLibrary) {
    // The line break and leading semicolon separate this code from the library, however the
    // library's text ends.
    return channelLibrary + QStringLiteral(R"JS(
;(() => {
  const queue = [];
  let target = null;
  document.addEventListener('jorvkuv-post', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    if (target) target.post(detail); else queue.push(detail);
  }, true);
  new QWebChannel(qt.webChannelTransport, (channel) => {
    target = channel.objects.kuv;
    for (const detail of queue.splice(0)) target.post(detail);
  });
})();)JS");
}

// typeof does not throw for a name that does not exist, so a removed constructor reads as
// 'undefined'. One remaining constructor is enough for 'false'.
QString isolationProbe() {
    return QStringLiteral(
        "(() => { try { return (typeof RTCPeerConnection === 'undefined' && "
        "typeof webkitRTCPeerConnection === 'undefined') ? 'true' : 'false'; } catch (e) { return 'error'; } })()");
}

// 'ok' means that the element was added, not that ui.js has run. A failed load comes later through
// onerror as a fault, which faultReporter() would not pass on. Without a body the append throws
// and the result is 'error'.
QString interfaceLoader() {
    return QStringLiteral(
        "(() => { try { const script=document.createElement('script');script.src='ui.js';"
        "script.onerror=()=>{void window.webkit.messageHandlers.jorvFault.postMessage({}).catch(()=>{});};"
        "document.body.append(script); return 'ok'; } catch (e) { return 'error'; } })()");
}

// The value is encoded twice: {"ok":true} becomes JSON text, then a string literal that the page
// parses again. Passing the parts to one arg() call matters, since chained calls would also
// replace a "%2" inside the data.
QString answer(const QString& nonce, const Json& value) {
    return QStringLiteral("window.%1(%2, %3);")
        .arg(QLatin1String(kAnswerFunction), literal(nonce), literal(dumpJsonString(value)));
}

QString dispatchEvent(const QString& name, const Json& detail) {
    return QStringLiteral("window.dispatchEvent(new CustomEvent(%1, {detail: JSON.parse(%2)}));")
        .arg(literal(name), literal(dumpJsonString(detail)));
}

}  // namespace kelto::kuvscripts
