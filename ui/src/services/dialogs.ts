import { invoke } from './ipc';

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

export interface ConfirmDialogOptions {
  title?: string;
  kind?: string;
  okLabel?: string;
  cancelLabel?: string;
}

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  Object.freeze(options);
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

export function confirmDialog(message: string, options: ConfirmDialogOptions | string = {}): Promise<boolean> {
  const opts: ConfirmDialogOptions = typeof options === 'string' ? { title: options } : options;
  const args: Record<string, unknown> = { message: String(message) };
  if (opts.title !== undefined) args.title = String(opts.title);
  if (opts.kind !== undefined) args.kind = String(opts.kind);
  if (opts.okLabel !== undefined) args.okButtonLabel = String(opts.okLabel);
  if (opts.cancelLabel !== undefined) args.cancelButtonLabel = String(opts.cancelLabel);
  return invoke<boolean>('plugin:dialog|confirm', args);
}
