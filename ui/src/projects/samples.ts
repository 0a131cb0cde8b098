// Built-in records shown until a vault supplies its own.
import type { Agent, Epic, ItemPriority, ItemStatus, Skill, Story, Task } from './records';

const DAY = '2026-01-25';

export const sampleSkills: Skill[] = [
  {
    id: 'coding-frontend',
    name: 'Frontend Development',
    type: 'coding',
    description: 'Best practices for frontend development',
    filePath: '.claude/skills/coding-frontend.md',
  },
  {
    id: 'coding-backend',
    name: 'Backend Development',
    type: 'coding',
    description: 'API and server-side development',
    filePath: '.claude/skills/coding-backend.md',
  },
  {
    id: 'brainstorming',
    name: 'Brainstorming',
    type: 'planning',
    description: 'Collaborative idea exploration',
    filePath: '.claude/skills/brainstorming/SKILL.md',
  },
  {
    id: 'writing-docs',
    name: 'Documentation Writing',
    type: 'writing',
    description: 'Technical documentation',
    filePath: '.claude/skills/writing-docs.md',
  },
  {
    id: 'testing',
    name: 'Test Writing',
    type: 'testing',
    description: 'Unit and integration testing',
    filePath: '.claude/skills/testing.md',
  },
];

export const sampleAgents: Agent[] = [
  {
    id: 'dev-agent',
    name: 'Dev Agent',
    role: 'developer',
    avatar: '🧑‍💻',
    equippedSkills: ['coding-frontend', 'coding-backend'],
    allowedSkillTypes: ['coding', 'testing', 'devops'],
    systemPrompt: '',
    filePath: '.claude/agents/dev-agent.md',
  },
  {
    id: 'pm-agent',
    name: 'PM Agent',
    role: 'pm',
    avatar: '📋',
    equippedSkills: ['brainstorming'],
    allowedSkillTypes: ['planning', 'writing'],
    systemPrompt: '',
    filePath: '.claude/agents/pm-agent.md',
  },
  {
    id: 'qa-agent',
    name: 'QA Agent',
    role: 'qa',
    avatar: '🔍',
    equippedSkills: ['testing'],
    allowedSkillTypes: ['testing', 'coding'],
    systemPrompt: '',
    filePath: '.claude/agents/qa-agent.md',
  },
];

interface ItemSketch {
  title: string;
  description: string;
  status: ItemStatus;
  priority: ItemPriority;
  tags: string[];
  assignedAgent?: string;
  clarityQuestions?: string[];
}

const dated = { created: DAY, updated: DAY };

function task(id: string, storyId: string, sketch: ItemSketch, acceptanceCriteria: string[]): Task {
  return { id, type: 'task', parentId: storyId, ...sketch, ...dated, acceptanceCriteria };
}

function story(id: string, epicId: string, sketch: ItemSketch, tasks: Task[] = []): Story {
  return { id, type: 'story', parentId: epicId, ...sketch, ...dated, tasks };
}

function epic(id: string, sketch: ItemSketch, stories: Story[] = []): Epic {
  return { id, type: 'epic', ...sketch, ...dated, stories };
}

export const sampleEpics: Epic[] = [
  epic(
    'proj-001',
    {
      title: 'Project management with AI agents',
      description: 'Plan work in epics, stories and tasks inside Norvu and hand tasks to AI agents.',
      status: 'in-progress',
      priority: 'high',
      tags: ['norvu', 'ai'],
    },
    [
      story(
        'story-001',
        'proj-001',
        {
          title: 'Hierarchical table view',
          description: 'Show epics, stories and tasks as one expandable table.',
          status: 'in-progress',
          priority: 'high',
          tags: ['frontend', 'ui'],
          assignedAgent: 'dev-agent',
        },
        [
          task(
            'task-001',
            'story-001',
            {
              title: 'Build the table component',
              description: 'Rows for every item, indented by level.',
              status: 'done',
              priority: 'high',
              tags: ['frontend'],
              assignedAgent: 'dev-agent',
            },
            ['Rows show title, status and priority', 'Stories indent under their epic'],
          ),
          task(
            'task-002',
            'story-001',
            {
              title: 'Expand and collapse rows',
              description: 'Epics and stories open and close their children.',
              status: 'in-progress',
              priority: 'medium',
              tags: ['frontend'],
              assignedAgent: 'dev-agent',
            },
            ['A click toggles the children', 'Expand all opens every row', 'Collapse all closes every row'],
          ),
          task(
            'task-003',
            'story-001',
            {
              title: 'Style the table',
              description: 'Colours for status and priority badges.',
              status: 'ready',
              priority: 'low',
              tags: ['frontend', 'css'],
            },
            ['Badges follow the theme', 'Rows highlight on hover', 'Works in the dark theme'],
          ),
        ],
      ),
      story(
        'story-002',
        'proj-001',
        {
          title: 'Kanban board view',
          description: 'Show the tasks as cards in one column per status.',
          status: 'ready',
          priority: 'medium',
          tags: ['frontend', 'ui'],
        },
        [
          task(
            'task-004',
            'story-002',
            {
              title: 'Board columns',
              description: 'One column for each status.',
              status: 'ready',
              priority: 'high',
              tags: ['frontend'],
            },
            ['Every status has a column', 'Cards sit in the column of their status'],
          ),
          task(
            'task-005',
            'story-002',
            {
              title: 'Drag cards between columns',
              description: 'Dropping a card changes its status.',
              status: 'ready',
              priority: 'high',
              tags: ['frontend'],
            },
            ['Cards can be dragged', 'A drop saves the new status', 'The card stays where it was dropped'],
          ),
        ],
      ),
      story('story-003', 'proj-001', {
        title: 'Agent skill system',
        description: 'Agents carry skills that shape how they work on a task.',
        status: 'needs-clarity',
        priority: 'medium',
        tags: ['backend', 'ai'],
        clarityQuestions: ['Where are skills stored?', 'Can an agent hold skills of any type?'],
      }),
    ],
  ),
  epic(
    'proj-002',
    {
      title: 'Documentation website',
      description: 'A public site with guides for Norvu.',
      status: 'draft',
      priority: 'medium',
      tags: ['docs', 'website'],
    },
    [
      story('story-004', 'proj-002', {
        title: 'Choose a documentation framework',
        description: 'Compare static site generators and pick one.',
        status: 'draft',
        priority: 'high',
        tags: ['setup'],
      }),
    ],
  ),
  epic('proj-003', {
    title: 'Mobile companion app',
    description: 'Read notes and tasks on the phone.',
    status: 'draft',
    priority: 'low',
    tags: ['mobile', 'future'],
  }),
];
