-- The buckets and who may do what with their objects.
--
-- "hpr" holds the harvester files, each machine's under a folder named after
-- its user id. A machine may add objects to its own folder and read and list
-- that folder; it may neither replace nor delete anything, so an object, once
-- uploaded, stays as it was (a second upload under the same name is refused as
-- a duplicate). No machine sees another's folder.
--
-- A machine adds objects through the plain upload route only. The storage
-- service checks the insert rule when it signs an upload link, but the link's
-- later upload may replace what is there; a copy writes under a new name
-- without the bytes passing through the rule's route. The service names the
-- route of every request in storage.operation(), so the rule asks for it.
--
-- The bucket's file size limit (1 GiB; the program's compressed files stay
-- far below it) and its one content type keep a leaked machine password from
-- filling the project. The maker may change the limit:
--   update storage.buckets set file_size_limit = <bytes> where id = 'hpr';
-- applying this file again keeps a limit that is set. The project's own
-- upload limit (its storage settings) still caps every bucket.
--
-- "software" holds the installers. The program downloads them through the
-- authenticated object path, signed in or with the publishable key alone, so
-- the bucket stays private and a policy lets both read it. Only the service
-- role (which passes every policy) uploads.
--
-- Other policies on storage.objects add to these: one that lets signed-in
-- users read every object, for example, opens every machine's folder too.
begin;

insert into storage.buckets (id, name, public)
values ('hpr', 'hpr', false), ('software', 'software', false)
on conflict (id) do update set public = excluded.public
    where storage.buckets.public is distinct from excluded.public;

-- The limits of "hpr": a size limit only where none is set (the maker's own
-- stays), and the one content type the program sends.
update storage.buckets
set file_size_limit = coalesce(file_size_limit, 1073741824),
    allowed_mime_types = '{application/octet-stream}'
where id = 'hpr'
  and (file_size_limit is null or allowed_mime_types is distinct from '{application/octet-stream}');

drop policy if exists "hpr: machines add files to their own folder" on storage.objects;
create policy "hpr: machines add files to their own folder" on storage.objects
    for insert to authenticated
    with check (bucket_id = 'hpr' and (storage.foldername(name))[1] = (select auth.uid()::text)
                and (select storage.operation()) = 'storage.object.upload');

drop policy if exists "hpr: machines read their own folder" on storage.objects;
create policy "hpr: machines read their own folder" on storage.objects
    for select to authenticated
    using (bucket_id = 'hpr' and (storage.foldername(name))[1] = (select auth.uid()::text));

drop policy if exists "software: the program downloads installers" on storage.objects;
create policy "software: the program downloads installers" on storage.objects
    for select to anon, authenticated
    using (bucket_id = 'software');

commit;
