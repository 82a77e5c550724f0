// The agent's page actions: one function of {operation, args}, evaluated in
// the page's main world. The host calls it as `(<this text>)(<JSON>)`.
(function (call) {
  'use strict';
  var operation = call.operation;
  var args = call.args || {};

  function visible(node) {
    if (!node.isConnected || node.getClientRects().length === 0) return false;
    var style = getComputedStyle(node);
    return style.visibility !== 'hidden' && style.display !== 'none' && parseFloat(style.opacity) !== 0;
  }

  function label(node) {
    var candidates = [node.getAttribute('aria-label'), node.innerText, node.value,
      node.getAttribute('placeholder'), node.getAttribute('title'), node.getAttribute('alt')];
    for (var i = 0; i < candidates.length; i++) {
      var c = candidates[i];
      if (typeof c !== 'string') continue;
      c = c.replace(/\s+/g, ' ').trim();
      if (c) return c.slice(0, 180);
    }
    return '';
  }

  var interactive = ['a[href]', 'button', 'input:not([type=hidden])', 'textarea', 'select', 'summary',
    '[contenteditable=""]', '[contenteditable="true"]', '[role=button]', '[role=link]', '[role=checkbox]',
    '[role=radio]', '[role=tab]', '[role=menuitem]', '[role=option]', '[role=switch]', '[role=textbox]',
    '[role=combobox]', '[onclick]', '[tabindex]:not([tabindex="-1"])'].join(',');

  function describe(node, index) {
    var out = {id: index, tag: node.tagName.toLowerCase(), text: label(node)};
    var role = node.getAttribute('role');
    if (role) out.role = role;
    if (typeof node.type === 'string' && node.type) out.type = node.type;
    if (node.tagName === 'A' && node.href) out.href = String(node.href).slice(0, 300);
    if (node.disabled === true) out.disabled = true;
    if (node.type === 'checkbox' || node.type === 'radio') out.checked = !!node.checked;
    if (node.tagName === 'SELECT') {
      out.options = Array.prototype.slice.call(node.options, 0, 30).map(function (o) {
        return (o.text || '').slice(0, 80);
      });
    }
    return out;
  }

  function snapshot() {
    var nodes = Array.prototype.filter.call(document.querySelectorAll(interactive), visible).slice(0, 300);
    var id = String(Date.now()) + Math.random().toString(36).slice(2);
    window.__keltoSnapshot = {id: id, nodes: nodes};
    return {
      url: location.href,
      title: document.title,
      snapshot_id: id,
      viewport: {width: innerWidth, height: innerHeight, scroll_x: scrollX, scroll_y: scrollY},
      text: document.body ? (document.body.innerText || '').slice(0, 16000) : '',
      elements: nodes.map(describe)
    };
  }

  function number(value) {
    var n = Number(value);
    return isFinite(n) ? n : 0;
  }

  if (operation === 'snapshot') return snapshot();
  if (operation === 'scroll') {
    window.scrollBy(number(args.x), number(args.y));
    return {scroll_x: scrollX, scroll_y: scrollY};
  }
  if (operation !== 'click' && operation !== 'type') throw new Error('unsupported_operation');

  var listing = window.__keltoSnapshot;
  if (!listing || listing.id !== args.snapshot_id) throw new Error('stale_snapshot: inspect the page again');
  var element = typeof args.element_id === 'number' ? listing.nodes[args.element_id] : undefined;
  if (!element || !visible(element) || element.disabled === true) throw new Error('element_unavailable');
  element.scrollIntoView({block: 'center', inline: 'center'});

  if (operation === 'click') {
    var box = element.getBoundingClientRect();
    var x = box.left + box.width / 2;
    var y = box.top + box.height / 2;
    var top = document.elementFromPoint(x, y);
    window.__keltoSnapshot = null;
    if (top && (top === element || element.contains(top) || top.contains(element))) return {x: x, y: y};
    element.click();
    return {status: 'performed', requires_verification: true, method: 'script_click',
      covered_by: top ? top.tagName.toLowerCase() : null};
  }

  // "type"
  var isField = element instanceof HTMLInputElement;
  var isArea = element instanceof HTMLTextAreaElement;
  var isList = element instanceof HTMLSelectElement;
  if (!(element.isContentEditable || isField || isArea || isList)) throw new Error('unsupported_input');
  if (isField && (element.type === 'file' || element.type === 'password')) throw new Error('unsupported_input');
  var text = args.text === undefined || args.text === null ? '' : String(args.text);
  var submit = /\n$/.test(text);
  if (submit) text = text.replace(/\n+$/, '');

  function fire(node, name) { node.dispatchEvent(new Event(name, {bubbles: true})); }

  if (isList) {
    var wanted = text.trim();
    var option = Array.prototype.find.call(element.options, function (o) {
      return o.text.trim() === wanted || o.value === text;
    });
    if (!option) throw new Error('option_not_found');
    element.value = option.value;
    option.selected = true;
    fire(element, 'input');
    fire(element, 'change');
  } else {
    element.focus();
    if (element.isContentEditable && !isField && !isArea) {
      var range = document.createRange();
      range.selectNodeContents(element);
      var selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    } else {
      element.select();
    }
    if (!document.execCommand('insertText', false, text)) {
      var prototype = isArea ? HTMLTextAreaElement.prototype : isField ? HTMLInputElement.prototype : null;
      var descriptor = prototype && Object.getOwnPropertyDescriptor(prototype, 'value');
      if (!descriptor || !descriptor.set) throw new Error('unsupported_input');
      descriptor.set.call(element, text);
      fire(element, 'input');
    }
    fire(element, 'change');
  }

  if (submit) {
    var init = {key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true};
    var proceed = element.dispatchEvent(new KeyboardEvent('keydown', init));
    element.dispatchEvent(new KeyboardEvent('keyup', init));
    var form = element.form || element.closest('form');
    if (proceed && form) {
      if (typeof form.requestSubmit === 'function') form.requestSubmit();
      else form.submit();
    }
  }
  window.__keltoSnapshot = null;
  return {status: 'performed', requires_verification: true, submitted: submit};
})
