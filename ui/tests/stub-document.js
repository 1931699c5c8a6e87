// A small stand-in for the browser's document, enough for the views' node
// tests: elements with children and text nodes, classes, attributes,
// data-* fields, `hidden`, click listeners and getElementById. It counts the
// elements it made, so a test can tell a node kept from a node rebuilt.

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

class StubNode {
  constructor(doc, nodeType) {
    this.ownerDocument = doc;
    this.nodeType = nodeType;
    this.parentNode = null;
  }

  get nextSibling() {
    const siblings = this.parentNode?.childNodes ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }

  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.childNodes;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }
}

class StubText extends StubNode {
  constructor(doc, data) {
    super(doc, TEXT_NODE);
    this.data = String(data);
  }

  get textContent() {
    return this.data;
  }
}

class StubClassList {
  constructor() {
    this.names = new Set();
  }

  add(...names) {
    for (const name of names) this.names.add(name);
  }

  remove(...names) {
    for (const name of names) this.names.delete(name);
  }

  contains(name) {
    return this.names.has(name);
  }

  toggle(name, force = !this.names.has(name)) {
    if (force) this.names.add(name);
    else this.names.delete(name);
    return force;
  }
}

class StubElement extends StubNode {
  constructor(doc, tagName) {
    super(doc, ELEMENT_NODE);
    this.tagName = tagName.toUpperCase();
    this.childNodes = [];
    this.attributes = new Map();
    this.dataset = {};
    this.classList = new StubClassList();
    this.hidden = false;
    this.listeners = new Map();
  }

  get children() {
    return this.childNodes.filter((node) => node.nodeType === ELEMENT_NODE);
  }

  get firstChild() {
    return this.childNodes[0] ?? null;
  }

  get lastChild() {
    return this.childNodes.at(-1) ?? null;
  }

  get className() {
    return [...this.classList.names].join(" ");
  }

  set className(text) {
    this.classList = new StubClassList();
    this.classList.add(...String(text).split(/\s+/).filter(Boolean));
  }

  get id() {
    return this.getAttribute("id") ?? "";
  }

  set id(value) {
    this.setAttribute("id", value);
  }

  get textContent() {
    return this.childNodes.map((node) => node.textContent).join("");
  }

  set textContent(text) {
    this.replaceChildren();
    if (String(text) !== "") this.append(String(text));
  }

  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }

  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }

  insertBefore(node, reference) {
    const child = typeof node === "string" ? new StubText(this.ownerDocument, node) : node;
    child.remove();
    const at = reference ? this.childNodes.indexOf(reference) : -1;
    this.childNodes.splice(at < 0 ? this.childNodes.length : at, 0, child);
    child.parentNode = this;
    return child;
  }

  append(...nodes) {
    for (const node of nodes) this.insertBefore(node, null);
  }

  replaceChildren(...nodes) {
    for (const child of [...this.childNodes]) child.remove();
    this.append(...nodes);
  }

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }

  click() {
    for (const listener of this.listeners.get("click") ?? []) listener({ type: "click", target: this });
  }

  *descendants() {
    for (const child of this.children) {
      yield child;
      yield* child.descendants();
    }
  }
}

// ids: the elements the view looks up, made empty <div>s under body.
export function stubDocument(ids = []) {
  const doc = {
    made: 0,
    createElement(tag) {
      doc.made += 1;
      return new StubElement(doc, tag);
    },
    createTextNode: (data) => new StubText(doc, data),
    getElementById(id) {
      for (const node of doc.body.descendants()) if (node.id === id) return node;
      return null;
    },
  };
  doc.body = new StubElement(doc, "body");
  for (const id of ids) {
    const node = new StubElement(doc, "div");
    node.id = id;
    doc.body.append(node);
  }
  return doc;
}

// What a technician reads in a node: the texts of its parts, one space
// apart (the page's styles set them apart), with the spacing evened out.
export function textOf(node) {
  const parts = node.children?.length > 0 ? node.childNodes.map(textOf) : [node.textContent];
  return parts.join(" ").replace(/\s+/g, " ").trim();
}
