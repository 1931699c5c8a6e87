// Round-robin over the Live Graph's selected signals: each request asks for
// the next one, so every selected PID is read in turn.

export function nextQuerySignal(selected, cursor) {
  if (selected.length === 0) return { signal: null, cursor: 0 };
  const index = ((cursor % selected.length) + selected.length) % selected.length;
  return { signal: selected[index], cursor: (index + 1) % selected.length };
}
