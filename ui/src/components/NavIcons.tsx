import { useId, type ReactNode } from 'react';

type Stops = [string, string] | [string, string, string];

function Gradient({ id, stops }: { id: string; stops: Stops }) {
  return (
    <linearGradient id={id} x1="0" y1="0" x2="1" y2="1">
      {stops.map((color, i) => (
        <stop key={i} offset={`${(i * 100) / (stops.length - 1)}%`} stopColor={color} />
      ))}
    </linearGradient>
  );
}

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg className="sidebar__item-icon" width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
      {children}
    </svg>
  );
}

export function TodayIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={id} stops={['#FF6B6B', '#FF8E53']} />
      </defs>
      <circle cx="12" cy="12" r="10" fill={`url(#${id})`} />
      <path d="M12 6.5V12l3.5 2.2" stroke="#fff" strokeWidth="2" strokeLinecap="round" fill="none" />
    </Icon>
  );
}

export function InboxIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={`${id}a`} stops={['#4E9AF1', '#3B82F6']} />
        <Gradient id={`${id}b`} stops={['#60A5FA', '#93C5FD']} />
      </defs>
      <path d="M5.2 4h13.6l3.2 9H2z" fill={`url(#${id}b)`} opacity="0.7" />
      <path d="M2 13h6l1.5 2.5h5L16 13h6v5a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" fill={`url(#${id}a)`} />
    </Icon>
  );
}

export function ProjectsIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={`${id}a`} stops={['#A78BFA', '#8B5CF6']} />
        <Gradient id={`${id}b`} stops={['#C4B5FD', '#A78BFA']} />
      </defs>
      <path d="M2 6a2 2 0 0 1 2-2h5l2 2.5h9a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z" fill={`url(#${id}a)`} />
      <rect x="2" y="8.5" width="20" height="3" fill={`url(#${id}b)`} opacity="0.5" />
    </Icon>
  );
}

export function TasksIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={id} stops={['#34D399', '#10B981']} />
      </defs>
      <rect x="2.5" y="2.5" width="19" height="19" rx="5" fill={`url(#${id})`} />
      <path
        d="M7.5 12.3l3 3 6-6.3"
        stroke="#fff"
        strokeWidth="2.2"
        strokeLinecap="round"
        strokeLinejoin="round"
        fill="none"
      />
    </Icon>
  );
}

export function NotesIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={`${id}a`} stops={['#FBBF24', '#F59E0B']} />
        <Gradient id={`${id}b`} stops={['#FCD34D', '#FBBF24']} />
      </defs>
      <path d="M5 2h10l5 5v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z" fill={`url(#${id}a)`} />
      <path d="M15 2v5h5z" fill={`url(#${id}b)`} opacity="0.6" />
      <path d="M7 12.5h9M7 16.5h6" stroke="#fff" strokeWidth="1.8" strokeLinecap="round" />
    </Icon>
  );
}

export function FilesIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={`${id}a`} stops={['#22D3EE', '#06B6D4']} />
        <Gradient id={`${id}b`} stops={['#67E8F9', '#22D3EE']} />
        <Gradient id={`${id}c`} stops={['#06B6D4', '#0891B2']} />
      </defs>
      <rect x="2.5" y="2.5" width="8.5" height="8.5" rx="2" fill={`url(#${id}a)`} />
      <rect x="13" y="2.5" width="8.5" height="8.5" rx="2" fill={`url(#${id}b)`} />
      <rect x="2.5" y="13" width="8.5" height="8.5" rx="2" fill={`url(#${id}b)`} />
      <rect x="13" y="13" width="8.5" height="8.5" rx="2" fill={`url(#${id}c)`} />
    </Icon>
  );
}

export function SkillsIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={id} stops={['#FDE047', '#FACC15', '#EAB308']} />
      </defs>
      <path
        d="M12 2l2.9 6.1 6.6.8-4.9 4.6 1.3 6.5L12 16.8 6.1 20l1.3-6.5L2.5 8.9l6.6-.8z"
        fill={`url(#${id})`}
        strokeLinejoin="round"
      />
      <circle cx="12" cy="11.8" r="2" fill="#fff" opacity="0.3" />
    </Icon>
  );
}

export function AgentsIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={id} stops={['#818CF8', '#6366F1']} />
      </defs>
      <circle cx="12" cy="7.5" r="4.5" fill={`url(#${id})`} />
      <path d="M3.5 21a8.5 7 0 0 1 17 0z" fill={`url(#${id})`} />
      <circle cx="10.5" cy="6" r="1.6" fill="#fff" opacity="0.5" />
    </Icon>
  );
}

export function SettingsIcon() {
  const id = useId();
  return (
    <Icon>
      <defs>
        <Gradient id={id} stops={['#94A3B8', '#64748B']} />
      </defs>
      <path
        d="M10.3 2h3.4l.5 2.6 1.8.8 2.2-1.5 2.4 2.4-1.5 2.2.8 1.8 2.6.5v3.4l-2.6.5-.8 1.8 1.5 2.2-2.4 2.4-2.2-1.5-1.8.8-.5 2.6h-3.4l-.5-2.6-1.8-.8-2.2 1.5-2.4-2.4 1.5-2.2-.8-1.8L2 13.7v-3.4l2.6-.5.8-1.8-1.5-2.2 2.4-2.4 2.2 1.5 1.8-.8z"
        fill={`url(#${id})`}
        opacity="0.8"
      />
      <circle cx="12" cy="12" r="3.6" fill={`url(#${id})`} />
    </Icon>
  );
}
