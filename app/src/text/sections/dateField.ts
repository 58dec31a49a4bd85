export const dateField = {
  typeDateLike: (example: string) => `Type a date like ${example}.`,
  onOrAfter: (day: string) => `Pick a day on or after ${day}.`,
  onOrBefore: (day: string) => `Pick a day on or before ${day}.`,
  placeholder: (day: string) => `e.g. ${day}`,
  typeTimeLike: (example: string) => `Type a time like ${example}.`,
  chooseDate: 'Choose a date',
  calendar: 'Calendar',
  previousMonth: 'Previous month',
  nextMonth: 'Next month',
  today: 'Today',
  clear: 'Clear',
  time: 'Time',
} as const;
