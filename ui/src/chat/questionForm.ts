// Choices of the question form and the answers it hands back.
import type { QuestionAnswer } from '../stores/chatStore';

export interface QuestionOption {
  label: string;
  description?: string;
}

export interface Question {
  header?: string;
  question?: string;
  options?: QuestionOption[];
  multiSelect?: boolean;
}

export interface Choice {
  selected: string[];
  other: boolean;
  otherText: string;
}

export const noChoice = (): Choice => ({ selected: [], other: false, otherText: '' });

export function chooseOption(choice: Choice, label: string, multi: boolean): Choice {
  if (!multi) return { ...choice, selected: [label], other: false };
  const selected = choice.selected.includes(label)
    ? choice.selected.filter((l) => l !== label)
    : [...choice.selected, label];
  return { ...choice, selected };
}

export function chooseOther(choice: Choice, multi: boolean): Choice {
  if (!multi) return { ...choice, other: true, selected: [] };
  return { ...choice, other: !choice.other };
}

const answered = (c: Choice) => c.selected.length > 0 || (c.other && c.otherText.trim() !== '');

export const canSubmit = (questions: Question[], choices: Choice[]) =>
  questions.every((_, i) => answered(choices[i] ?? noChoice()));

export function buildAnswers(questions: Question[], choices: Choice[]): QuestionAnswer[] {
  return questions.map((q, i) => {
    const c = choices[i] ?? noChoice();
    const selectedOptions = [...c.selected];
    if (c.other && c.otherText) selectedOptions.push(`Other: ${c.otherText}`);
    const answer: QuestionAnswer = { header: q.header || `Question ${i + 1}`, selectedOptions };
    if (c.other) answer.otherText = c.otherText;
    return answer;
  });
}

export const optionMark = (chosen: boolean, multi: boolean) => (multi ? (chosen ? '☑' : '☐') : chosen ? '●' : '○');

/** The questions of a call's input, as far as they are records. */
export function questionsOf(input: unknown): Question[] {
  const list = typeof input === 'object' && input !== null ? (input as { questions?: unknown }).questions : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter((q): q is Question => typeof q === 'object' && q !== null);
}
