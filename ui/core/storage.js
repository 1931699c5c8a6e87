// What the page remembers on this computer (the adapter choice, the units).
// A web view without storage, or one that refuses it, still works: reads
// give null and writes are dropped.

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readSetting(key) {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSetting(key, text) {
  try {
    storage()?.setItem(key, text);
  } catch {
    // The choice lasts until the page closes.
  }
}
