// The scheme "blhq": the stage page, its bridge script, and the engine and model packs.
#include <string>

#include "asking/stage.hpp"

namespace stage {

namespace {

// Answers requests on the stage's own scheme from memory: the page and its bridge script are
// literals compiled in here, while the engine and the packs are looked up in the embedded assets.
// A request path is stripped of its query and leading slashes, matched against a short list of
// exact names, then against the pack pattern, and ends as a 404 if nothing fits. Each answer is
// built by one function, so the content policy goes out with errors as well as hits. In the page,
// the bridge is a classic script placed ahead of the engine's module script; module scripts are
// deferred, so the bridge has finished before the engine starts, and that order must stay.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>brisklet 3D</title>
<style>html,body{margin:0;height:100%;background:transparent;overflow:hidden;-webkit-user-select:none;user-select:none}</style>
</head>
<body>
<div id="stage"></div>
<script src="hq-before.js"></script>
<script type="module" src="brisklet-hq.js"></script>
</body>
</html>
)HTML";

// Runs before the engine and before any scene code. It takes the framework's command
// function into its own closure and leaves the page nothing that reaches it: the scene
// code, which runs in this page, can only post the stage's own messages.
constexpr std::string_view kBridge = R"JS((() => {
  'use strict';
  const native = window.__BRISKLET__;
  const invoke = native && typeof native.invoke === 'function' ? native.invoke : null;
  try { delete window.__BRISKLET__; } catch (e) { /* kept by an older framework */ }
  try {
    Object.defineProperty(window, '__BRISKLET__', {
      value: Object.freeze({ dispatch() {} }), writable: false, configurable: false,
    });
  } catch (e) { /* already fixed in place */ }
  try {
    Object.defineProperty(window, 'webkit', { value: undefined, writable: false, configurable: false });
  } catch (e) { /* the message handlers stay, and the grant still allows one command */ }

  const send = (m) => {
    if (!invoke) return;
    try {
      Promise.resolve(invoke('hq_event', { msg: m })).catch(() => {});
    } catch (e) { /* nothing to tell */ }
  };
  Object.defineProperty(window, '__blhqNative', {
    value: Object.freeze({ postMessage: send }), writable: false, configurable: false,
  });

  // What the content policy blocks and every window the page tries to open is told to the
  // program, which counts it: a check can then tell a refused request from one that went
  // where nobody saw it. Listened for first and in the capture phase, so no later listener
  // can hold it back.
  const refused = (kind, address) => {
    let where = '';
    try { where = String(address === undefined ? '' : address).slice(0, 200); } catch (e) { where = '?'; }
    send({ type: 'refused', kind: String(kind).slice(0, 40), address: where });
  };
  window.addEventListener('securitypolicyviolation', (e) => {
    refused(e.effectiveDirective || e.violatedDirective || 'policy', e.blockedURI);
  }, true);
  try {
    Object.defineProperty(window, 'open', {
      value: (address) => { refused('window', address); return null; },
      writable: false, configurable: false,
    });
  } catch (e) { /* the web view refuses the window itself, and tells the program */ }

  const CALLABLE = ['prepare', 'prepared', 'run', 'reset', 'next', 'prev', 'goto', 'alive',
                    'clear', 'info'];
  const thrownText = (e) => {
    const t = e && typeof e.message === 'string' ? e.message : e;
    return String(t).slice(0, 300);
  };

  const seen = (el, card) => {
    for (let n = el; n && n !== card; n = n.parentElement) {
      const s = getComputedStyle(n);
      if (s.display === 'none' || s.visibility === 'hidden' || parseFloat(s.opacity) < 0.05) return false;
    }
    return true;
  };

  function picture() {
    const card = document.querySelector('.blq .bl-back');
    const gl = card && card.querySelector('canvas');
    if (!gl) return { none: card ? 'no canvas on the card' : 'no 3D card' };
    const r = card.getBoundingClientRect();
    if (r.width < 8 || r.height < 8) {
      return { none: 'the card is ' + Math.round(r.width) + 'x' + Math.round(r.height) };
    }
    const k = Math.min(1, 640 / r.width);
    const c = document.createElement('canvas');
    c.width = Math.max(1, Math.round(r.width * k));
    c.height = Math.max(1, Math.round(r.height * k));
    const g = c.getContext('2d');
    g.fillStyle = '#161618';
    g.fillRect(0, 0, c.width, c.height);
    // The engine draws its frame now and hands over a copy of its pixels: a GL canvas does
    // not always draw into another canvas.
    const ask = { frame: null };
    window.dispatchEvent(new CustomEvent('blhq:draw', { detail: ask }));
    g.drawImage(ask.frame instanceof HTMLCanvasElement ? ask.frame : gl, 0, 0, c.width, c.height);
    g.scale(k, k);
    const alpha = (s) => { const a = parseFloat(s.opacity); return Number.isFinite(a) ? a : 1; };
    for (const l of card.querySelectorAll('.blq-ann line')) {
      if (!seen(l, card)) continue;
      const s = getComputedStyle(l);
      g.strokeStyle = s.stroke && s.stroke !== 'none' ? s.stroke : 'rgba(242,242,244,0.7)';
      g.lineWidth = parseFloat(s.strokeWidth) || 1;
      g.globalAlpha = alpha(s);
      g.beginPath();
      g.moveTo(l.x1.baseVal.value, l.y1.baseVal.value);
      g.lineTo(l.x2.baseVal.value, l.y2.baseVal.value);
      g.stroke();
    }
    for (const d of card.querySelectorAll('.blq-ann circle')) {
      if (!seen(d, card)) continue;
      const s = getComputedStyle(d);
      g.fillStyle = s.fill && s.fill !== 'none' ? s.fill : '#F2F2F4';
      g.globalAlpha = alpha(s);
      g.beginPath();
      g.arc(d.cx.baseVal.value, d.cy.baseVal.value, Math.max(0.5, d.r.baseVal.value), 0, Math.PI * 2);
      g.fill();
    }
    g.globalAlpha = 1;
    for (const lab of card.querySelectorAll('.blq-lab')) {
      if (!seen(lab, card)) continue;
      const s = getComputedStyle(lab);
      const b = lab.getBoundingClientRect();
      const x = b.left - r.left, y = b.top - r.top;
      g.beginPath();
      const radius = parseFloat(s.borderTopLeftRadius) || 0;
      if (g.roundRect) g.roundRect(x, y, b.width, b.height, radius); else g.rect(x, y, b.width, b.height);
      g.fillStyle = s.backgroundColor;
      g.fill();
      const bw = parseFloat(s.borderTopWidth) || 0;
      if (bw > 0) { g.strokeStyle = s.borderTopColor; g.lineWidth = bw; g.stroke(); }
      g.save();
      g.beginPath();
      g.rect(x, y, b.width, b.height);
      g.clip();
      g.font = s.font || (s.fontWeight + ' ' + s.fontSize + ' ' + s.fontFamily);
      g.fillStyle = s.color;
      g.textBaseline = 'middle';
      g.fillText(lab.textContent.trim(), x + (parseFloat(s.paddingLeft) || 0) + (parseFloat(s.borderLeftWidth) || 0), y + b.height / 2);
      g.restore();
    }
    return c.toDataURL('image/jpeg', 0.84);
  }

  const reply = (id, value) => send({ type: 'reply', id, value: value === undefined ? null : value });
  Object.defineProperty(window, '__blhqCall', {
    value: (id, fn, args) => {
      let value = null;
      try {
        if (fn === 'picture') value = picture();
        else if (CALLABLE.includes(fn) && window.blhq && typeof window.blhq[fn] === 'function')
          value = window.blhq[fn](...(Array.isArray(args) ? args : []));
      } catch (e) {
        value = { thrown: thrownText(e) };
      }
      if (value && typeof value.then === 'function') {
        value.then((v) => reply(id, v), (e) => reply(id, { thrown: thrownText(e) }));
      } else {
        reply(id, value);
      }
    },
    writable: false, configurable: false,
  });

  let down = false;
  const press = () => { if (!down) { down = true; send({ type: 'drag', on: true }); } };
  const release = () => { if (down) { down = false; send({ type: 'drag', on: false }); } };
  window.addEventListener('pointerdown', press, true);
  window.addEventListener('pointerup', release, true);
  window.addEventListener('pointercancel', release, true);
  window.addEventListener('blur', release);
})();
)JS";

// Decides whether the middle part of a pack path may become part of an asset key. The character
// set has no dot, slash or percent sign, so a name cannot step into another folder or carry an
// escape: "cars_2" passes, "../x" fails at its first character.
bool plain_pack_name(std::string_view name) {
  // An empty name does occur: the path "packs/.js" has nothing between prefix and suffix. The
  // limit of 60 counts bytes, and exactly 60 still passes.
  if (name.empty() || name.size() > 60) return false;
  for (char c : name) {
    // The ranges are spelled out so that the result does not depend on the locale. Bytes of
    // non-ASCII letters fall outside all of them, whether char is signed or not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Module scripts are refused by web views unless they come with a JavaScript type, and the nosniff
// header rules out guessing one, so the engine needs this exact header to load.
constexpr std::string_view kScript = "text/javascript; charset=utf-8";

// Looks a script up under "engine/" and wraps it as an answer. The key is used as given, so
// callers pass either a fixed name or one that plain_pack_name has accepted.
framework::SchemeResponse asset(const framework::AssetProvider* assets, const std::string& key) {
  // Without a provider the lookup counts as a miss, so a null pointer gives the same 404 as an
  // unknown key.
  auto text = assets ? assets->get("engine/" + key) : std::nullopt;
  if (!text) return respond(404, "text/plain", "not found");
  return respond(200, std::string(kScript), std::move(*text));
}

}  // namespace

// The view points at a literal with static storage, so it stays valid for the whole run and
// callers need not copy it.
std::string_view page_html() { return kPage; }
std::string_view bridge_js() { return kBridge; }

// The custom scheme is addressed as "blhq:" here (no local-host form), and the command
// channel is a script message handler outside the page's network, so nothing needs
// connecting to.
std::string policy() {
  // With 'none' as the default, a kind of load not listed here, such as fonts or media, is
  // blocked. Inline scripts are not allowed either, which is why the page loads its bridge by
  // address; its inline style block does need 'unsafe-inline'. The form, base and frame-ancestor
  // rules do not fall back to default-src, so dropping one would lift that limit.
  return "default-src 'none'; script-src 'self' blhq: 'unsafe-eval'; "
         "style-src 'unsafe-inline'; img-src data: blob:; connect-src 'none'; "
         "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
}

framework::SchemeResponse respond(int status, std::string content_type, std::string body) {
  framework::SchemeResponse r;
  r.status = status;
  // Copied here because the header list below still needs the text; moving it at this point would
  // leave the Content-Type header empty.
  r.content_type = content_type;
  r.body = std::move(body);
  r.headers = {{"Content-Type", std::move(content_type)},
               {"Content-Security-Policy", policy()},
               {"Cache-Control", "no-store"},
               {"X-Content-Type-Options", "nosniff"}};
  return r;
}

framework::SchemeResponse serve_hq_scheme(std::string_view path,
                                          const framework::AssetProvider* assets) {
  // Only the view is narrowed, nothing is copied. "/packs/cars_2.js?v=1" becomes
  // "/packs/cars_2.js", and the loop below then drops the slash, so the comparisons can use bare
  // names.
  if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path == "brisklet-hq.js") return asset(assets, "brisklet-hq.js");
  if (path == "hq-before.js") return respond(200, std::string(kScript), std::string(kBridge));
  if (path == "hq.html") return respond(200, "text/html; charset=utf-8", std::string(kPage));
  constexpr std::string_view kPacks = "packs/";
  if (path.starts_with(kPacks) && path.ends_with(".js")) {
    // The 3 is the length of ".js". Prefix and suffix cannot overlap, so the shortest match has 9
    // characters and the subtraction never goes below zero. For "packs/cars_2.js" it is 15 - 6 - 3
    // = 6, giving "cars_2", which is read from "engine/packs/cars_2.js".
    auto name = path.substr(kPacks.size(), path.size() - kPacks.size() - 3);
    if (plain_pack_name(name)) return asset(assets, "packs/" + std::string(name) + ".js");
  }
  // A pack name that was turned down falls through to here, so the page gets the same answer as
  // for a pack that does not exist.
  return respond(404, "text/plain", "not found");
}

}  // namespace stage
