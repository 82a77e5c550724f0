// The comment picker, in every host tab's main frame from document ready.
// While window.__keltoComment is set, a press and release on the page picks
// the element under it, or the region dragged when the pointer moved, posts
// it to "keltoSelection" and outlines it; the page sees none of the press.
(function () {
  'use strict';
  if (window.__keltoCommentOverlay) return;
  Object.defineProperty(window, '__keltoCommentOverlay', { value: true });

  var kRegionDistance = 6;
  var kTextUnits = 2000;
  var kSelectorSteps = 8;
  var start = null;
  var outline = null;

  function picking() { return !!window.__keltoComment; }

  function suppress(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function selectorOf(target) {
    var parts = [];
    var node = target;
    for (var step = 0; node && node.nodeType === 1 && step < kSelectorSteps; step++) {
      if (node.id) {
        parts.unshift('#' + CSS.escape(node.id));
        break;
      }
      var position = 1;
      var parent = node.parentElement;
      if (parent) {
        position = 0;
        for (var child = parent.firstElementChild; child; child = child.nextElementSibling) {
          if (child.tagName === node.tagName) position++;
          if (child === node) break;
        }
      }
      parts.unshift(node.tagName.toLowerCase() + ':nth-of-type(' + position + ')');
      node = parent;
    }
    return parts.join(' > ');
  }

  function textOf(target) {
    var text = (target && (target.innerText || target.textContent)) || '';
    text = String(text);
    if (text.length <= kTextUnits) return text;
    // A cut through a surrogate pair would leave text JSON cannot carry.
    var end = kTextUnits;
    var last = text.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end--;
    return text.slice(0, end);
  }

  function place(box) {
    if (!outline || !outline.isConnected) {
      outline = document.createElement('div');
      outline.setAttribute('data-kelto-comment-overlay', '');
      document.documentElement.appendChild(outline);
    }
    outline.style.cssText = 'position:fixed;pointer-events:none;z-index:2147483647;box-sizing:border-box;' +
      'border:2px solid #5c7cfa;background:rgba(92,124,250,.12);margin:0;padding:0;' +
      'left:' + box.left + 'px;top:' + box.top + 'px;width:' + box.width + 'px;height:' + box.height + 'px';
  }

  document.addEventListener('pointerdown', function (event) {
    if (!picking()) return;
    suppress(event);
    start = { x: event.clientX, y: event.clientY, target: event.target };
  }, true);

  // A press begun before the picker was switched, or one the browser took
  // over, starts nothing later.
  document.addEventListener('pointercancel', function () { start = null; }, true);

  document.addEventListener('pointerup', function (event) {
    if (!picking()) {
      start = null;
      return;
    }
    if (!start) return;
    suppress(event);
    var from = start;
    start = null;
    var dx = event.clientX - from.x;
    var dy = event.clientY - from.y;
    var region = Math.sqrt(dx * dx + dy * dy) > kRegionDistance;
    var box;
    if (region) {
      box = { left: Math.min(from.x, event.clientX), top: Math.min(from.y, event.clientY),
              width: Math.abs(dx), height: Math.abs(dy) };
    } else {
      var r = from.target && from.target.getBoundingClientRect ? from.target.getBoundingClientRect()
                                                                : { left: 0, top: 0, width: 0, height: 0 };
      box = { left: r.left, top: r.top, width: r.width, height: r.height };
    }
    place(box);
    var width = window.innerWidth;
    var height = window.innerHeight;
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.keltoSelection) return;
    handlers.keltoSelection.postMessage({
      mode: region ? 'region' : 'element',
      url: location.href,
      title: document.title,
      selector: selectorOf(from.target),
      text: textOf(from.target),
      bounds: {
        x: Math.max(0, box.left / width),
        y: Math.max(0, box.top / height),
        width: Math.min(1, box.width / width),
        height: Math.min(1, box.height / height),
      },
      viewport: { width: width, height: height, scroll_x: window.scrollX, scroll_y: window.scrollY },
      captured_at: new Date().toISOString(),
    });
  }, true);

  document.addEventListener('click', function (event) {
    if (picking()) suppress(event);
  }, true);
})();
