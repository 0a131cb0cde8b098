// Projects: a filtered grid of project cards with their task progress, and the new-project form.
import { useState, type FormEvent } from 'react';
import { Folder, Plus, SquareCheckBig } from 'lucide-react';
import './tasks.css';
import { PriorityLabel, StatusBadge } from './badges';
import { loggedByStore, useGtdStore } from './gtdStore';
import type { GtdItem, Priority } from './model';
import { Modal } from './Modal';
import { useLoadOnShow } from './useLoadOnShow';
import { filterProjects, previewText, projectProgress, type ProjectFilter } from './viewRules';
import { EmptyState, FilterBar, FormField, FormFooter, PrioritySelect } from './viewParts';

const FILTERS: { id: ProjectFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'active', label: 'Active' },
  { id: 'done', label: 'Done' },
];

export function ProjectCard({ project, onClick }: { project: GtdItem; onClick: () => void }) {
  const items = useGtdStore((s) => s.items);
  const { done, total, percent } = projectProgress(project.id, items);
  return (
    <div className="projects-view__card" onClick={onClick}>
      <div className="projects-view__card-top">
        <StatusBadge status={project.status} />
        <PriorityLabel priority={project.priority} />
      </div>
      <h3 className="projects-view__card-title">{project.title}</h3>
      {project.description && <p className="projects-view__card-description">{previewText(project.description)}</p>}
      <div className="projects-view__card-footer">
        <SquareCheckBig size={14} />
        <span>
          {done}/{total} tasks
        </span>
      </div>
      {total > 0 && (
        <div className="projects-view__progress">
          <div className="projects-view__progress-fill" style={{ width: `${percent}%` }} />
        </div>
      )}
    </div>
  );
}

export function NewProjectModal({ onClose }: { onClose: () => void }) {
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [priority, setPriority] = useState<Priority>('medium');
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!title.trim()) return;
    useGtdStore.getState().createProject({ title, description, priority, status: 'inbox' }).catch(loggedByStore);
    onClose();
  };
  return (
    <Modal title="New Project" onClose={onClose}>
      <form onSubmit={submit}>
        <FormField id="new-project-title" label="Title">
          <input
            id="new-project-title"
            className="pm-input"
            placeholder="Project name..."
            autoFocus
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </FormField>
        <FormField id="new-project-description" label="Description">
          <textarea
            id="new-project-description"
            className="pm-textarea"
            rows={3}
            placeholder="What is this project about?"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </FormField>
        <FormField id="new-project-priority" label="Priority">
          <PrioritySelect id="new-project-priority" value={priority} onChange={setPriority} />
        </FormField>
        <FormFooter onCancel={onClose} submitLabel="Create Project" disabled={!title.trim()} />
      </form>
    </Modal>
  );
}

export function ProjectsView() {
  useLoadOnShow();
  const [creating, setCreating] = useState(false);
  const [filter, setFilter] = useState<ProjectFilter>('all');
  const projects = useGtdStore((s) => s.projects);
  const shown = filterProjects(projects, filter);
  return (
    <div className="projects-view">
      <header className="gtd-view-header">
        <h1>Projects</h1>
        <button type="button" className="pm-btn pm-btn--primary" onClick={() => setCreating(true)}>
          <Plus size={16} /> New Project
        </button>
      </header>
      <FilterBar
        filters={FILTERS.map((f) => ({ id: f.id, label: `${f.label} (${filterProjects(projects, f.id).length})` }))}
        active={filter}
        onSelect={setFilter}
      />
      {shown.length === 0 ? (
        <EmptyState
          icon={<Folder size={48} />}
          title="No projects yet"
          text="Create your first project to start organizing your work"
        />
      ) : (
        <div className="projects-view__grid">
          {shown.map((p) => (
            <ProjectCard key={p.id} project={p} onClick={() => useGtdStore.getState().setEditingItem(p.id)} />
          ))}
        </div>
      )}
      {creating && <NewProjectModal onClose={() => setCreating(false)} />}
    </div>
  );
}
