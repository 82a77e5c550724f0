#pragma once

// The scripts a web guest view puts into its page, and the calls it runs
// there. Everything the host hands the page is JSON inside a string literal
// made by one helper, so no text from the package or the host can change
// what a call does.

#include <QString>

#include "engine/json.h"

namespace kelto::kuvscripts {

// The DOM event the main world's messageHandlers shim raises on the
// document; its detail is the JSON text [handler, nonce, body].
inline constexpr const char* kPostEvent = "jorvkuv-post";
// The main world's function the host answers a post through.
inline constexpr const char* kAnswerFunction = "__jorvKuvAnswer";

// `text` as a JavaScript string literal.
QString literal(const QString& text);

// Main world, document creation, every frame: window.webkit.messageHandlers
// with "jorv", "jorvFault" and "jorvAppearance", whose postMessage returns
// a promise that always resolves. Outside the main frame every post is
// answered at once with the closed session.
QString messageShim();
// Main world, document creation, every frame: takes WebRTC out of the page.
QString peerConnectionRemoval();
// Main world, document creation, main frame: uncaught errors and unhandled
// rejections reach "jorvFault".
QString faultReporter();
// Main world, document ready, main frame: the body's opaque background
// colour reaches "jorvAppearance", at most once a frame when it changes.
QString appearanceSampler();
// Isolated world, document creation, main frame: carries the shim's posts
// to the view's channel object. `channelLibrary` is qwebchannel.js.
QString channelRelay(const QString& channelLibrary);

// Calls run in the main world. Each gives a text result: "true", "false" or
// "error" (probe), "ok" or "error" (loader).
QString isolationProbe();
QString interfaceLoader();
QString answer(const QString& nonce, const Json& value);
QString dispatchEvent(const QString& name, const Json& detail);

}  // namespace kelto::kuvscripts
