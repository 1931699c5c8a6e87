// Small DOM helpers shared by the view modules. Texts from the backend, the
// vehicle or the lookup service always go in through textContent.
//
// domOf(doc) gives the same helpers bound to one document: the views that
// main.js creates take theirs, so a test can hand them a small stub.

export function makeElement(doc, tag, className, text) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

export function domOf(doc) {
  const byId = (id) => doc.getElementById(id);
  return {
    byId,
    setText(id, text) {
      const node = byId(id);
      if (node && node.textContent !== text) node.textContent = text;
    },
    element: (tag, className, text) => makeElement(doc, tag, className, text),
  };
}

export function byId(id) {
  return document.getElementById(id);
}

export function setText(id, text) {
  domOf(document).setText(id, text);
}

export function element(tag, className, text) {
  return makeElement(document, tag, className, text);
}
