// Date labels of the conversation history.
const DAY_MS = 86_400_000;

export function formatHistoryDate(date: Date, now: Date = new Date(), locale?: string): string {
  const days = Math.floor((now.getTime() - date.getTime()) / DAY_MS);
  if (days === 0) return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
  if (days === 1) return 'Yesterday';
  if (days < 7) return date.toLocaleDateString(locale, { weekday: 'long' });
  return date.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}
