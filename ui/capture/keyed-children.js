// Brings a parent's keyed children in line with a list in place: a child
// whose key stays is kept (with its focus and state) and only updated;
// children are created, moved or removed only where the list changed.
// Children without a data-key (a heading) stay in front of the keyed ones.

export function syncKeyedChildren(parent, items, { keyOf, create, update }) {
  const keyed = [...parent.children].filter((child) => child.dataset.key !== undefined);
  const existing = new Map(keyed.map((child) => [child.dataset.key, child]));
  const fixed = parent.children.length - keyed.length;
  const wanted = new Set();
  items.forEach((item, index) => {
    const key = keyOf(item);
    wanted.add(key);
    let child = existing.get(key);
    if (!child) {
      child = create(item);
      child.dataset.key = key;
    }
    update(child, item);
    const at = parent.children[fixed + index] ?? null;
    if (at !== child) parent.insertBefore(child, at);
  });
  for (const [key, child] of existing) if (!wanted.has(key)) child.remove();
}
