// Shows one preview from the registry: a loading panel while its chunk loads, an error panel if it throws.
import { Component, Suspense, type ComponentType, type ReactNode } from 'react';
import { errorText } from '../services/errors';
import { PREVIEWS, type PreviewKind, type PreviewProps } from './registry';

interface BoundaryProps {
  children: ReactNode;
}

interface BoundaryState {
  error: unknown;
}

// A malformed file must show a message, never a blank pane.
class PreviewBoundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: error ?? 'unknown error' };
  }

  componentDidCatch(error: unknown) {
    console.error('[Preview] failed:', error);
  }

  render() {
    if (this.state.error !== null) {
      return (
        <div className="preview-panel preview-panel--error" role="alert">
          <div className="preview-panel__title">Preview failed</div>
          <div className="preview-panel__text">{errorText(this.state.error)}</div>
        </div>
      );
    }
    return this.props.children;
  }
}

export function PreviewHost<K extends PreviewKind>({ kind, props }: { kind: K; props: PreviewProps[K] }) {
  const Preview = PREVIEWS[kind] as unknown as ComponentType<PreviewProps[K]>;
  return (
    <PreviewBoundary key={kind}>
      <Suspense fallback={<div className="preview-panel">Loading...</div>}>
        <Preview {...(props as PreviewProps[K] & JSX.IntrinsicAttributes)} />
      </Suspense>
    </PreviewBoundary>
  );
}
