// Audio-transcription, video-understanding and OCR profiles: five operations per kind, built alike.
import { bodilessRequest, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export interface MediaProfile {
  id: string;
  name: string;
  base_url: string;
  model: string;
  api_key_env: string;
  is_active: boolean;
  api_key_configured: boolean;
  api_key_length: number;
}

export type AudioTranscriptionProtocol = "openai_compatible" | "qianwen_filetrans" | "auto";

export interface AudioTranscriptionProfile extends MediaProfile {
  language: string;
  protocol?: AudioTranscriptionProtocol;
}

export type VideoUnderstandingProfile = MediaProfile;
export type OcrProfile = MediaProfile;

/** The profile as edited; api_key only when a new key was typed. */
export type MediaProfileWrite<P extends MediaProfile> = Omit<P, "api_key_configured" | "api_key_length"> & {
  api_key?: string;
};

function mediaProfileKind<P extends MediaProfile>(
  { runtimeRequest }: RuntimeTransport,
  collection: string,
  idInPath: (id: string) => string,
) {
  return {
    list: (): Promise<P[]> => runtimeRequest(collection),
    save: (profile: MediaProfileWrite<P>): Promise<P> => runtimeRequest(collection, jsonRequest("POST", profile)),
    activate: (profileId: string): Promise<P> =>
      runtimeRequest(`${collection}/${idInPath(profileId)}/activate`, bodilessRequest("POST")),
    remove: (profileId: string): Promise<unknown> =>
      runtimeRequest(`${collection}/${idInPath(profileId)}`, bodilessRequest("DELETE")),
    apiKey: (profileId: string): Promise<{ api_key: string }> =>
      runtimeRequest(`${collection}/${idInPath(profileId)}/api-key`, undefined, { forceToken: true }),
  };
}

const raw = (id: string) => id;

export function mediaProfileOperations(transport: RuntimeTransport) {
  const audio = mediaProfileKind<AudioTranscriptionProfile>(transport, "/audio-transcription-profiles", raw);
  const video = mediaProfileKind<VideoUnderstandingProfile>(transport, "/video-understanding-profiles", raw);
  const ocr = mediaProfileKind<OcrProfile>(transport, "/ocr-profiles", encodeComponent);
  return {
    audioTranscriptionProfiles: audio.list,
    saveAudioTranscriptionProfile: audio.save,
    activateAudioTranscriptionProfile: audio.activate,
    deleteAudioTranscriptionProfile: audio.remove,
    audioTranscriptionProfileApiKey: audio.apiKey,
    videoUnderstandingProfiles: video.list,
    saveVideoUnderstandingProfile: video.save,
    activateVideoUnderstandingProfile: video.activate,
    deleteVideoUnderstandingProfile: video.remove,
    videoUnderstandingProfileApiKey: video.apiKey,
    ocrProfiles: ocr.list,
    saveOcrProfile: ocr.save,
    activateOcrProfile: ocr.activate,
    deleteOcrProfile: ocr.remove,
    ocrProfileApiKey: ocr.apiKey,
  };
}
