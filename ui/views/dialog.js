// A modal confirmation: focus starts on the safe choice, Tab stays inside,
// Escape or a click outside cancels, and focus goes back to where it was.

function focusableIn(root) {
  return [...root.querySelectorAll("button, [href], input, select, textarea, [tabindex]:not([tabindex='-1'])")].filter(
    (node) => !node.disabled && !node.hidden,
  );
}

// backdrop: the hidden .modal-backdrop; onConfirm runs after the dialog has
// closed and focus is back on the opener.
export function openDialog(backdrop, { confirmButton, cancelButton, onConfirm }) {
  const opener = document.activeElement;
  const controller = new AbortController();
  const { signal } = controller;

  function close(confirmed) {
    controller.abort();
    backdrop.hidden = true;
    if (opener && opener.isConnected && typeof opener.focus === "function") opener.focus();
    if (confirmed) onConfirm();
  }

  function onKey(event) {
    if (event.key === "Escape") {
      event.preventDefault();
      close(false);
      return;
    }
    if (event.key !== "Tab") return;
    const nodes = focusableIn(backdrop);
    if (nodes.length === 0) return;
    const first = nodes[0];
    const last = nodes[nodes.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }

  backdrop.addEventListener("keydown", onKey, { signal });
  backdrop.addEventListener("click", (event) => {
    if (event.target === backdrop) close(false);
  }, { signal });
  confirmButton.addEventListener("click", () => close(true), { signal });
  cancelButton.addEventListener("click", () => close(false), { signal });
  backdrop.hidden = false;
  cancelButton.focus();
}
