// Reads and writes epics, stories, tasks, agents and skills in the vault through the file commands.
import { createDirectory, deleteDirectory, deleteFile, readDirectory, readFile, writeFile } from '../services/commands';
import { errorText } from '../services/errors';
import type { FileEntry } from '../services/types';
import {
  agentFromFile,
  epicFromFile,
  isSafeId,
  itemData,
  skillFromFile,
  storyFromFile,
  taskData,
  taskFromFile,
  taskParent,
  todayDate,
  type Agent,
  type Epic,
  type ItemStatus,
  type Skill,
  type Story,
  type Task,
} from './records';
import type { YamlInput } from './projectYaml';

export { generateProjectItemId } from './records';

// The file format (and the YAML reader under it) loads with the first file work, not at start-up.
const yamlFiles = () => import('./projectYaml');

/** What a save or delete needs of a record: its id, and the file it came from when known. */
export type RecordRef = { id: string; filePath?: string };

// Relative paths come from listings and safe ids; anything else is refused before it reaches a command.
function vaultPath(vault: string, relative: string): string {
  const parts = relative.split('/');
  if (parts.some((part) => part === '' || part === '.' || part === '..')) throw new Error(`Refused path: ${relative}`);
  return `${vault}/${relative}`;
}

function safeId(id: string): string {
  if (!isSafeId(id)) throw new Error(`Refused id: ${JSON.stringify(id)}`);
  return id;
}

function folderOf(relative: string): string {
  return relative.slice(0, relative.lastIndexOf('/'));
}

/** projects/<name>: the folder the epic's file was found in, else the one its id names. */
export function epicFolder(epic: RecordRef): string {
  const folder = epic.filePath ? folderOf(epic.filePath) : `projects/${safeId(epic.id)}`;
  const name = folder.slice('projects/'.length);
  if (!folder.startsWith('projects/') || name === '' || name === '.' || name === '..' || name.includes('/')) {
    throw new Error(`Refused epic folder: ${folder}`);
  }
  return folder;
}

export async function pathExists(path: string): Promise<boolean> {
  try {
    await readFile(path);
    return true;
  } catch {
    return false;
  }
}

export async function folderExists(path: string): Promise<boolean> {
  try {
    await readDirectory(path);
    return true;
  } catch {
    return false;
  }
}

const markdownFiles = (entries: FileEntry[]) => entries.filter((e) => !e.is_dir && e.name.endsWith('.md'));

async function readRecord(vault: string, relative: string) {
  const { parseProjectFile } = await yamlFiles();
  return parseProjectFile(await readFile(vaultPath(vault, relative)));
}

async function loadTasksOf(vault: string, epicDir: string, stories: Story[]): Promise<void> {
  const tasksDir = `${epicDir}/tasks`;
  if (stories.length === 0 || !(await folderExists(vaultPath(vault, tasksDir)))) return;
  const files = markdownFiles(await readDirectory(vaultPath(vault, tasksDir)));
  for (const entry of files) {
    const relative = `${tasksDir}/${entry.name}`;
    try {
      const { data, content } = await readRecord(vault, relative);
      const story = stories.find((s) => s.id === taskParent(data));
      if (story) story.tasks.push(taskFromFile(data, content, entry.name, relative, story.id));
    } catch (error) {
      console.error(`[projectFiles] Failed to load task ${entry.name}:`, error);
    }
  }
}

async function loadStoriesOf(vault: string, epic: Epic, epicDir: string): Promise<Story[]> {
  const storiesDir = `${epicDir}/stories`;
  const stories: Story[] = [];
  if (!(await folderExists(vaultPath(vault, storiesDir)))) return stories;
  for (const entry of markdownFiles(await readDirectory(vaultPath(vault, storiesDir)))) {
    const relative = `${storiesDir}/${entry.name}`;
    try {
      const { data, content } = await readRecord(vault, relative);
      stories.push(storyFromFile(data, content, entry.name, relative, epic.id));
    } catch (error) {
      console.error(`[projectFiles] Failed to load story ${entry.name}:`, error);
    }
  }
  await loadTasksOf(vault, epicDir, stories);
  return stories;
}

export async function loadProjectsFromFiles(vault: string): Promise<Epic[]> {
  const root = vaultPath(vault, 'projects');
  if (!(await folderExists(root))) {
    console.log('[projectFiles] No projects folder found at', root);
    return [];
  }
  const epics: Epic[] = [];
  for (const entry of await readDirectory(root)) {
    if (!entry.is_dir) continue;
    const epicDir = `projects/${entry.name}`;
    const file = `${epicDir}/epic.md`;
    try {
      if (!(await pathExists(vaultPath(vault, file)))) {
        console.log('[projectFiles] No epic.md found at', vaultPath(vault, epicDir));
        continue;
      }
      const { data, content } = await readRecord(vault, file);
      const epic = epicFromFile(data, content, entry.name, file);
      epic.stories = await loadStoriesOf(vault, epic, epicDir);
      epics.push(epic);
    } catch (error) {
      console.error(`[projectFiles] Failed to load project ${entry.name}:`, error);
    }
  }
  console.log(`[projectFiles] Loaded ${epics.length} projects from files`);
  return epics;
}

export async function loadAgentsFromFiles(vault: string): Promise<Agent[]> {
  const folder = '.claude/agents';
  if (!(await folderExists(vaultPath(vault, folder)))) {
    console.log('[projectFiles] No agents folder found at', vaultPath(vault, folder));
    return [];
  }
  const agents: Agent[] = [];
  for (const entry of markdownFiles(await readDirectory(vaultPath(vault, folder)))) {
    const relative = `${folder}/${entry.name}`;
    try {
      const { data, content } = await readRecord(vault, relative);
      agents.push(agentFromFile(data, content, entry.name, relative));
    } catch (error) {
      console.error(`[projectFiles] Failed to load agent ${entry.name}:`, error);
    }
  }
  console.log(`[projectFiles] Loaded ${agents.length} agents from files`);
  return agents;
}

export async function loadSkillsFromFiles(vault: string): Promise<Skill[]> {
  const folder = '.claude/skills';
  if (!(await folderExists(vaultPath(vault, folder)))) {
    console.log('[projectFiles] No skills folder found at', vaultPath(vault, folder));
    return [];
  }
  const skills: Skill[] = [];
  for (const entry of await readDirectory(vaultPath(vault, folder))) {
    let relative: string;
    if (entry.is_dir) relative = `${folder}/${entry.name}/SKILL.md`;
    else if (entry.name.endsWith('.md')) relative = `${folder}/${entry.name}`;
    else continue;
    try {
      if (!(await pathExists(vaultPath(vault, relative)))) continue;
      const { data, content } = await readRecord(vault, relative);
      skills.push(skillFromFile(data, content, entry.name, relative));
    } catch (error) {
      console.error(`[projectFiles] Failed to load skill ${entry.name}:`, error);
    }
  }
  console.log(`[projectFiles] Loaded ${skills.length} skills from files`);
  return skills;
}

// Folder creation may fail because the folder is there already; the write that follows tells.
async function ensureFolder(vault: string, relative: string): Promise<void> {
  try {
    await createDirectory(vaultPath(vault, relative));
  } catch {
    // ignored: see above
  }
}

// Front-matter keys of the record fields that have a key of another name; the description is the body.
const KEY_OF: Record<string, string> = {
  assignedAgent: 'assigned-agent',
  dueDate: 'due-date',
  clarityQuestions: 'clarity-questions',
  acceptanceCriteria: 'acceptance-criteria',
  parentId: 'parent',
};

/**
 * Writes a record: a new file whole; with `changed` (the record's fields an update changed) and a
 * file, only those keys and `updated` into the file as it is on disk now, so what others wrote
 * there since it was read stays. A file gone since fails the save and nothing is written.
 */
async function writeRecord(
  vault: string,
  file: string,
  data: YamlInput,
  body: string,
  changed: string[] | undefined,
  exists: boolean,
): Promise<void> {
  const { serializeProjectFile, setFrontMatterValues } = await yamlFiles();
  const path = vaultPath(vault, file);
  if (!changed || !exists) {
    await writeFile(path, serializeProjectFile(data, body));
    return;
  }
  let text: string;
  try {
    text = await readFile(path);
  } catch (error) {
    throw new Error(`File not found: ${path} (${errorText(error)})`);
  }
  const order = Object.keys(data);
  const keys = new Set([...changed.map((field) => KEY_OF[field] ?? field), 'updated']);
  const values: YamlInput = {};
  for (const key of order) if (keys.has(key)) values[key] = data[key];
  await writeFile(path, setFrontMatterValues(text, values, order, changed.includes('description') ? body : undefined));
}

/** Each save answers the file it wrote, relative to the vault, for the record to remember. */
export async function saveEpic(vault: string, epic: Epic, today = todayDate(), changed?: string[]): Promise<string> {
  const folder = epicFolder(epic);
  const file = epic.filePath ?? `${folder}/epic.md`;
  for (const sub of [folder, `${folder}/stories`, `${folder}/tasks`]) await ensureFolder(vault, sub);
  await writeRecord(vault, file, itemData(epic, today), epic.description, changed, !!epic.filePath);
  console.log(`[projectFiles] Saved epic: ${epic.id}`);
  return file;
}

const storyFile = (epic: RecordRef, story: RecordRef) =>
  story.filePath ?? `${epicFolder(epic)}/stories/${safeId(story.id)}.md`;
const taskFile = (epic: RecordRef, task: RecordRef) =>
  task.filePath ?? `${epicFolder(epic)}/tasks/${safeId(task.id)}.md`;

export async function saveStory(
  vault: string,
  epic: RecordRef,
  story: Story,
  today = todayDate(),
  changed?: string[],
): Promise<string> {
  const file = storyFile(epic, story);
  await ensureFolder(vault, folderOf(file));
  await writeRecord(vault, file, itemData(story, today), story.description, changed, !!story.filePath);
  console.log(`[projectFiles] Saved story: ${story.id}`);
  return file;
}

export async function saveTask(
  vault: string,
  epic: RecordRef,
  task: Task,
  today = todayDate(),
  changed?: string[],
): Promise<string> {
  const file = taskFile(epic, task);
  await ensureFolder(vault, folderOf(file));
  await writeRecord(vault, file, taskData(task, today), task.description, changed, !!task.filePath);
  console.log(`[projectFiles] Saved task: ${task.id}`);
  return file;
}

/** Rewrites only the `status` and `updated` lines of the task's file. */
export async function saveTaskStatus(
  vault: string,
  epic: RecordRef,
  task: RecordRef,
  status: ItemStatus,
  today = todayDate(),
): Promise<void> {
  const path = vaultPath(vault, taskFile(epic, task));
  let text: string;
  try {
    text = await readFile(path);
  } catch {
    console.error(`[projectFiles] Task file not found: ${path}`);
    return;
  }
  const { setFrontMatterValues } = await yamlFiles();
  await writeFile(path, setFrontMatterValues(text, { status, updated: today }));
  console.log(`[projectFiles] Saved task status: ${task.id} -> ${status}`);
}

export async function deleteEpic(vault: string, epic: RecordRef): Promise<void> {
  await deleteDirectory(vaultPath(vault, epicFolder(epic)));
  console.log(`[projectFiles] Deleted epic: ${epic.id}`);
}

export async function deleteStory(vault: string, epic: RecordRef, story: RecordRef): Promise<void> {
  await deleteFile(vaultPath(vault, storyFile(epic, story)));
  console.log(`[projectFiles] Deleted story: ${story.id}`);
}

export async function deleteTask(vault: string, epic: RecordRef, task: RecordRef): Promise<void> {
  await deleteFile(vaultPath(vault, taskFile(epic, task)));
  console.log(`[projectFiles] Deleted task: ${task.id}`);
}
