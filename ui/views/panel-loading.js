// The inline placeholder a panel shows while its first answer is read.

import { makeElement } from "./dom.js";

function placeholderOf(body) {
  for (const child of body.children) if (child.classList.contains("panel-placeholder")) return child;
  return null;
}

export function setPanelLoading(body, on, label = "Loading") {
  let placeholder = placeholderOf(body);
  if (!on) {
    // Called for every live answer: leave a settled panel untouched.
    if (!placeholder && !body.classList.contains("is-panel-loading")) return;
    placeholder?.remove();
    body.classList.remove("is-panel-loading");
    body.setAttribute("aria-busy", "false");
    return;
  }
  body.hidden = false;
  body.classList.add("is-panel-loading");
  body.setAttribute("aria-busy", "true");
  if (!placeholder) {
    const doc = body.ownerDocument;
    placeholder = makeElement(doc, "div", "panel-placeholder");
    placeholder.append(makeElement(doc, "span", "spinner"), makeElement(doc, "strong", "panel-placeholder-label"));
    body.append(placeholder);
  }
  placeholder.lastChild.textContent = label || "Loading";
}
