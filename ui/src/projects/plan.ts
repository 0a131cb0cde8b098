// Finding, changing and removing one item in the epic → story → task tree, without mutating it.
import type { Epic, ProjectItem, Story, Task } from './records';

export type Located =
  | { kind: 'epic'; epic: Epic; item: Epic }
  | { kind: 'story'; epic: Epic; story: Story; item: Story }
  | { kind: 'task'; epic: Epic; story: Story; item: Task };

/** Epics in order; within each, the epic, then its stories, then their tasks. */
export function locate(projects: Epic[], id: string): Located | null {
  for (const epic of projects) {
    if (epic.id === id) return { kind: 'epic', epic, item: epic };
    for (const story of epic.stories) if (story.id === id) return { kind: 'story', epic, story, item: story };
    for (const story of epic.stories) {
      for (const task of story.tasks) if (task.id === id) return { kind: 'task', epic, story, item: task };
    }
  }
  return null;
}

/** The tree with the located item replaced by `change(item)`. */
export function replaceItem(projects: Epic[], at: Located, change: (item: ProjectItem) => ProjectItem): Epic[] {
  return projects.map((epic) => {
    if (epic !== at.epic) return epic;
    if (at.kind === 'epic') return change(epic) as Epic;
    return {
      ...epic,
      stories: epic.stories.map((story) => {
        if (story !== at.story) return story;
        if (at.kind === 'story') return change(story) as Story;
        return { ...story, tasks: story.tasks.map((task) => (task === at.item ? (change(task) as Task) : task)) };
      }),
    };
  });
}

/** The tree without the located item; a story goes with its tasks. */
export function removeItem(projects: Epic[], at: Located): Epic[] {
  if (at.kind === 'epic') return projects.filter((epic) => epic !== at.epic);
  return projects.map((epic) => {
    if (epic !== at.epic) return epic;
    if (at.kind === 'story') return { ...epic, stories: epic.stories.filter((story) => story !== at.story) };
    return {
      ...epic,
      stories: epic.stories.map((story) =>
        story === at.story ? { ...story, tasks: story.tasks.filter((task) => task !== at.item) } : story,
      ),
    };
  });
}

export function allTasks(projects: Epic[]): Task[] {
  return projects.flatMap((epic) => epic.stories.flatMap((story) => story.tasks));
}
