// The modal frame shared by the task views' dialogs: backdrop, header with a close button, body, footer.
import type { ReactNode } from 'react';
import { X } from 'lucide-react';

interface ModalProps {
  title: ReactNode;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  bodyClassName?: string;
}

export function Modal({ title, onClose, children, footer, bodyClassName }: ModalProps) {
  return (
    <>
      <div className="pm-modal-backdrop" data-testid="modal-backdrop" onClick={onClose} />
      <div className="pm-modal" role="dialog" aria-modal="true">
        <div className="pm-modal__header">
          <h3>{title}</h3>
          <button type="button" className="pm-modal__close" aria-label="Close" onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        <div className={`pm-modal__body${bodyClassName ? ` ${bodyClassName}` : ''}`}>{children}</div>
        {footer && <div className="pm-modal__footer">{footer}</div>}
      </div>
    </>
  );
}
