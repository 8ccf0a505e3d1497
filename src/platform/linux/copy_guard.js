// A copy or cut (Ctrl+C, Ctrl+X, Ctrl+Insert, Shift+Delete; Meta for Ctrl) with nothing
// selected leaves the clipboard alone: left to itself the web view takes the clipboard over
// with no text in it, and the text the user had copied in another program is gone. The shell
// runs this at the start of every document of its pages, before any script of the page.
(() => {
  // Input types whose value has a text selection (others answer null or throw).
  const selectableInputs = ["text", "search", "url", "tel", "email"];
  // Whether the document has text selected: in its focused text field, or on the page.
  const hasSelection = () => {
    const active = document.activeElement;
    const field = active instanceof HTMLTextAreaElement ||
      (active instanceof HTMLInputElement && selectableInputs.includes(active.type));
    if (field && active.selectionStart !== null && active.selectionStart !== active.selectionEnd) return true;
    const selection = document.getSelection();
    return selection !== null && !selection.isCollapsed && selection.toString() !== "";
  };
  addEventListener("keydown", (event) => {
    if (event.altKey) return;
    const command = event.ctrlKey || event.metaKey;
    const letter = event.key.length === 1 ? event.key.toLowerCase() : "";
    const writes = (command && (letter === "c" || letter === "x" || event.code === "KeyC" || event.code === "KeyX" ||
      event.key === "Insert")) || (event.shiftKey && !command && event.key === "Delete");
    if (writes && !hasSelection()) event.preventDefault();
  }, true);
})();
