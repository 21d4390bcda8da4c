// When the composer cannot send; an active run is no reason, since the runtime queues the message.

export interface SubmitState {
  draft: string;
  pendingCount: number;
  archived: boolean;
  uploading: boolean;
  voiceBusy: boolean;
}

export function submitDisabled({ draft, pendingCount, archived, uploading, voiceBusy }: SubmitState): boolean {
  return (draft.trim() === "" && pendingCount === 0) || archived || uploading || voiceBusy;
}
