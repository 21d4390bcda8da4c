// The published website links group: the publication record, the detected addresses and the publisher.
import { useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { type PublicationAddress, type PublicationSettings, type PublisherStatus, RuntimeClient } from "../../foundation/runtime";
import { type SectionVisit, useSectionEntry } from "../frame/sectionVisit";

export type PublicationMode = PublicationSettings["mode"];

export interface PublicationSettingsState {
  form: PublicationSettings;
  loading: boolean;
  saving: boolean;
  error: string | null;
  addresses: readonly PublicationAddress[];
  addressesFailed: boolean;
  status: PublisherStatus | null;
  statusError: string | null;
  restarting: boolean;
  setMode(mode: PublicationMode): void;
  setBaseUrl(text: string): void;
  chooseAddress(address: string): void;
  save(): Promise<void>;
  restart(): Promise<void>;
}

export function usePublicationSettings(visit: SectionVisit): PublicationSettingsState {
  const [form, setForm] = useState<PublicationSettings>({ mode: "local", base_url: "" });
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [addresses, setAddresses] = useState<readonly PublicationAddress[]>([]);
  const [addressesFailed, setAddressesFailed] = useState(false);
  const [status, setStatus] = useState<PublisherStatus | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [restarting, setRestarting] = useState(false);

  useSectionEntry(visit, ["web"], (entry) => {
    setLoading(true);
    RuntimeClient.webPublicationSettings()
      .then((reply) => {
        if (!entry.isCurrent()) return;
        setForm(reply);
        setError(null);
      })
      .catch((failure: unknown) => entry.isCurrent() && setError(errorMessage(failure)))
      .finally(() => entry.isCurrent() && setLoading(false));
    RuntimeClient.webPublicationAddresses()
      .then((reply) => {
        if (!entry.isCurrent()) return;
        setAddresses(reply.addresses);
        setAddressesFailed(false);
      })
      .catch(() => entry.isCurrent() && setAddressesFailed(true));
    RuntimeClient.publisherServiceStatus()
      .then((reply) => {
        if (!entry.isCurrent()) return;
        setStatus(reply);
        setStatusError(null);
      })
      .catch((failure: unknown) => entry.isCurrent() && setStatusError(errorMessage(failure)));
    return () => setLoading(false);
  });

  return {
    form,
    loading,
    saving,
    error,
    addresses,
    addressesFailed,
    status,
    statusError,
    restarting,
    setMode(mode) {
      setForm((current) => ({ ...current, mode, base_url: mode === "local" ? "" : current.base_url }));
    },
    setBaseUrl(text) {
      setForm((current) => ({ ...current, base_url: text }));
    },
    chooseAddress(address) {
      setForm((current) => ({ ...current, base_url: `http://${address}` }));
    },
    // The runtime checks the address; the whole record goes back, fields the form does not show included.
    async save() {
      setSaving(true);
      setError(null);
      try {
        setForm(await RuntimeClient.saveWebPublicationSettings(form));
      } catch (failure) {
        setError(errorMessage(failure));
      } finally {
        setSaving(false);
      }
    },
    async restart() {
      setRestarting(true);
      setStatusError(null);
      try {
        setStatus(await RuntimeClient.restartPublisherService());
      } catch (failure) {
        setStatusError(errorMessage(failure));
      } finally {
        setRestarting(false);
      }
    },
  };
}
