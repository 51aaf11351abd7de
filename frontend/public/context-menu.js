// The webview's own menu (reload, inspect…) makes no sense in the studio.
// Bubble phase, no stopPropagation: elements with a menu of their own see the
// event first and keep working.
window.addEventListener("contextmenu", function (event) {
  event.preventDefault();
});
