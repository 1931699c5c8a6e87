// The Bus Activity log: the lines the backend wrote to and read from the
// adapter, as /api/bus-activity answers them. Exchanges are listed newest
// first; within one the request comes before its answer, as on the wire.

export const ACTIVITY_LOG_LIMIT = 400;

function pad(number, width = 2) {
  return String(number).padStart(width, "0");
}

// Local time of day with milliseconds; an unreadable stamp is shown as it came.
export function activityTime(stamp) {
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return String(stamp ?? "");
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

export function formatActivityEntry(entry) {
  return `${activityTime(entry.time)} ${entry.direction} ${entry.text}`;
}

function isEntry(entry) {
  return Number.isFinite(entry?.sequence) && (entry.direction === "TX" || entry.direction === "RX");
}

// The newest `limit` lines at most, without the rest of an exchange whose
// first lines had to go: half an exchange would read as a different one.
function trimmed(entries, limit) {
  if (entries.length <= limit) return entries;
  let start = entries.length - limit;
  const cutExchange = entries[start - 1].exchange;
  while (start < entries.length && entries[start].exchange === cutExchange) start += 1;
  return entries.slice(start);
}

export function createActivityLog(limit = ACTIVITY_LOG_LIMIT) {
  let entries = []; // oldest first
  let last = 0;
  return {
    // The sequence number to ask for lines after.
    cursor() {
      return last;
    },
    // Takes one answer; returns how many lines were new.
    merge(answer) {
      const newest = Number(answer?.last);
      // A backend that started again counts from 1: read it from the start.
      if (Number.isFinite(newest) && newest < last) last = 0;
      const fresh = (Array.isArray(answer?.entries) ? answer.entries : []).filter(
        (entry) => isEntry(entry) && entry.sequence > last,
      );
      if (fresh.length > 0) {
        entries = trimmed(entries.concat(fresh), limit);
        last = fresh[fresh.length - 1].sequence;
      }
      if (Number.isFinite(newest) && newest > last) last = newest;
      return fresh.length;
    },
    // Forgets the shown lines; they do not come back with the next answer.
    clear() {
      const count = entries.length;
      entries = [];
      return count;
    },
    size() {
      return entries.length;
    },
    // [{ exchange, entries }] newest exchange first, its lines oldest first.
    exchanges() {
      const groups = [];
      for (const entry of entries) {
        const group = groups[groups.length - 1];
        if (group && group.exchange === entry.exchange) group.entries.push(entry);
        else groups.push({ exchange: entry.exchange, entries: [entry] });
      }
      return groups.reverse();
    },
    copyText() {
      return this.exchanges()
        .flatMap((group) => group.entries.map(formatActivityEntry))
        .join("\n");
    },
  };
}
