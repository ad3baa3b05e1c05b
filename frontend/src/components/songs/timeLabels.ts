// Time labels of the side panels; both take seconds since the Unix epoch.

const DAY_MS = 86_400_000;

// Made once: building a locale's formatter costs far more than formatting with it.
let formats: { time: Intl.DateTimeFormat; weekday: Intl.DateTimeFormat; day: Intl.DateTimeFormat } | null = null;
function formatters() {
  formats ??= {
    time: new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" }),
    weekday: new Intl.DateTimeFormat(undefined, { weekday: "short" }),
    day: new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" }),
  };
  return formats;
}

// The track list: time of day today, "Yesterday", a weekday within the week, else month and day.
export function formatSongTime(updatedAtSeconds: number, now: number = Date.now()): string {
  const date = new Date(updatedAtSeconds * 1000);
  const days = Math.floor((now - date.getTime()) / DAY_MS);
  if (days === 0) return formatters().time.format(date);
  if (days === 1) return "Yesterday";
  if (days < 7) return formatters().weekday.format(date);
  return formatters().day.format(date);
}

// The version history: a compact age.
export function formatVersionAge(createdAtSeconds: number, now: number = Date.now()): string {
  const elapsed = now / 1000 - createdAtSeconds;
  if (elapsed < 60) return "now";
  if (elapsed < 3600) return `${Math.floor(elapsed / 60)}m`;
  if (elapsed < 86400) return `${Math.floor(elapsed / 3600)}h`;
  if (elapsed < 604800) return `${Math.floor(elapsed / 86400)}d`;
  return formatters().day.format(new Date(createdAtSeconds * 1000));
}
