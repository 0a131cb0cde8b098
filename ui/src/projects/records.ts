// Epics, stories, tasks, agents and skills: their types, their front-matter forms and their ids.
import type { YamlData, YamlInput, YamlValue } from './projectYaml';

export type ItemStatus = 'draft' | 'needs-clarity' | 'ready' | 'in-progress' | 'review' | 'done';
export type ItemPriority = 'low' | 'medium' | 'high' | 'critical';
export type ItemType = 'epic' | 'story' | 'task';

interface ItemBase {
  id: string;
  title: string;
  description: string;
  status: ItemStatus;
  priority: ItemPriority;
  assignedAgent?: string;
  clarityQuestions?: string[];
  dueDate?: string;
  created: string;
  updated: string;
  tags: string[];
  /** The file the record was read from or last written to, relative to the vault. */
  filePath?: string;
}

export interface Task extends ItemBase {
  type: 'task';
  parentId: string;
  acceptanceCriteria: string[];
}

export interface Story extends ItemBase {
  type: 'story';
  parentId: string;
  tasks: Task[];
}

export interface Epic extends ItemBase {
  type: 'epic';
  stories: Story[];
}

export type ProjectItem = Epic | Story | Task;

export interface Agent {
  id: string;
  name: string;
  role: string;
  avatar: string;
  equippedSkills: string[];
  allowedSkillTypes: string[];
  systemPrompt: string;
  filePath: string;
}

export interface Skill {
  id: string;
  name: string;
  type: string;
  description: string;
  filePath: string;
  content?: string;
}

const SAFE_ID = /^[A-Za-z0-9_-]+$/;

/** Ids become folder and file names, so only these characters are taken. */
export function isSafeId(id: unknown): id is string {
  return typeof id === 'string' && SAFE_ID.test(id);
}

export function generateProjectItemId(prefix: string, now = Date.now(), random = Math.random()): string {
  return `${prefix}-${now.toString(36)}-${random.toString(36).slice(2, 6)}`;
}

/** The UTC calendar date, YYYY-MM-DD. */
export function todayDate(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

// Values read as numbers or booleans are still texts to us ("name: true").
function text(value: YamlValue | undefined): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return undefined;
}

function textList(value: YamlValue | undefined): string[] | undefined {
  return Array.isArray(value) ? value.map(String) : undefined;
}

/** "a.md" -> "a"; only the one ending. */
export function stem(fileName: string): string {
  return fileName.endsWith('.md') ? fileName.slice(0, -3) : fileName;
}

function itemFields(data: YamlData, body: string, fallbackId: string, filePath: string) {
  const id = text(data.id);
  return {
    id: isSafeId(id) ? id : fallbackId,
    title: text(data.title) ?? '',
    description: body,
    status: (text(data.status) ?? 'draft') as ItemStatus,
    priority: (text(data.priority) ?? 'medium') as ItemPriority,
    assignedAgent: text(data['assigned-agent']),
    clarityQuestions: textList(data['clarity-questions']),
    dueDate: text(data['due-date']),
    created: text(data.created) ?? '',
    updated: text(data.updated) ?? '',
    tags: textList(data.tags) ?? [],
    filePath,
  };
}

export function epicFromFile(data: YamlData, body: string, folderName: string, filePath: string): Epic {
  return { ...itemFields(data, body, folderName, filePath), type: 'epic', stories: [] };
}

export function storyFromFile(data: YamlData, body: string, fileName: string, filePath: string, epicId: string): Story {
  return { ...itemFields(data, body, stem(fileName), filePath), type: 'story', parentId: epicId, tasks: [] };
}

/** The story a task file names; null when it names none. */
export function taskParent(data: YamlData): string | null {
  return text(data.parent) ?? null;
}

export function taskFromFile(data: YamlData, body: string, fileName: string, filePath: string, storyId: string): Task {
  return {
    ...itemFields(data, body, stem(fileName), filePath),
    type: 'task',
    parentId: storyId,
    acceptanceCriteria: textList(data['acceptance-criteria']) ?? [],
  };
}

function commonData(item: ItemBase): YamlInput {
  return { id: item.id, title: item.title, status: item.status, priority: item.priority };
}

function optionalData(item: ItemBase): YamlInput {
  return {
    'assigned-agent': item.assignedAgent || undefined,
    'due-date': item.dueDate || undefined,
    'clarity-questions': item.clarityQuestions?.length ? item.clarityQuestions : undefined,
  };
}

/** The front matter of an epic or a story, in written order; `updated` is the day of the save. */
export function itemData(item: Epic | Story, today: string): YamlInput {
  return {
    ...commonData(item),
    created: item.created,
    updated: today,
    tags: item.tags,
    ...optionalData(item),
  };
}

export function taskData(task: Task, today: string): YamlInput {
  return {
    ...commonData(task),
    parent: task.parentId,
    created: task.created,
    updated: today,
    tags: task.tags,
    ...optionalData(task),
    'acceptance-criteria': task.acceptanceCriteria.length ? task.acceptanceCriteria : undefined,
  };
}

export function agentFromFile(data: YamlData, body: string, fileName: string, filePath: string): Agent {
  const name = stem(fileName);
  return {
    id: text(data.id) || name,
    name: text(data.name) || name,
    role: text(data.role) ?? '',
    avatar: text(data.avatar) || '🤖',
    equippedSkills: textList(data['equipped-skills']) ?? [],
    allowedSkillTypes: textList(data['allowed-skill-types']) ?? [],
    systemPrompt: body,
    filePath,
  };
}

/** `entryName` is the file's name, or the folder's name for a folder holding SKILL.md. */
export function skillFromFile(data: YamlData, body: string, entryName: string, filePath: string): Skill {
  const heading = /^#[^\S\r\n]+(.*)$/m.exec(body)?.[1].trim();
  return {
    id: text(data.id) || stem(entryName).replaceAll('/', '-'),
    name: text(data.name) || heading || stem(entryName),
    type: text(data.type) ?? 'planning',
    description: text(data.description) ?? '',
    filePath,
    content: body,
  };
}
